# SPDX-License-Identifier: MIT
# The sessions end to end: the built command against a real headless sway
# (tests/sway's), kreadconfig5 on the files it wrote, and xfconfd under Xvfb.
# Each session's module, when this build makes it, is built first; one that
# is missing makes its case fail as a session that cannot be reached.
target_sources(sessions_end_to_end_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/sway/headless_sway.cpp)
target_include_directories(sessions_end_to_end_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/sway)
target_link_libraries(sessions_end_to_end_test PRIVATE nlohmann_json::nlohmann_json)
if(TARGET hidprefs-cli)
  add_dependencies(sessions_end_to_end_test hidprefs-cli)
  target_compile_definitions(sessions_end_to_end_test PRIVATE
    HIDPREFS_COMMAND="$<TARGET_FILE:hidprefs-cli>")
else()
  target_compile_definitions(sessions_end_to_end_test PRIVATE
    HIDPREFS_COMMAND="$<TARGET_FILE:hidprefs-cli>")
endif()
foreach(module kde sway xfce x11)
  if(TARGET hidprefs-session-${module})
    add_dependencies(sessions_end_to_end_test hidprefs-session-${module})
  endif()
endforeach()
