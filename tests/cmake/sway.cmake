# SPDX-License-Identifier: MIT
# The sway module's test opens the module's shared object as the platform
# does, and runs it against a real headless sway and a stand-in for what that
# sway cannot show.
target_sources(sway_session_test PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/sway/headless_sway.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sway/module_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sway/stand_in_sway.cpp)
target_include_directories(sway_session_test PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/sway)
target_link_libraries(sway_session_test PRIVATE nlohmann_json::nlohmann_json)
if(TARGET hidprefs-session-sway)
  target_compile_definitions(sway_session_test PRIVATE
    SWAY_MODULE="$<TARGET_FILE:hidprefs-session-sway>")
  add_dependencies(sway_session_test hidprefs-session-sway)
else()
  # The test then fails saying the module is missing: it is never skipped.
  target_compile_definitions(sway_session_test PRIVATE "SWAY_MODULE=\"the sway module, which is not built\"")
endif()
# The command, for the case that runs it in the same session.
if(TARGET hidprefs-cli)
  add_dependencies(sway_session_test hidprefs-cli)
  target_compile_definitions(sway_session_test PRIVATE HIDPREFS_COMMAND="$<TARGET_FILE:hidprefs-cli>")
else()
  target_compile_definitions(sway_session_test PRIVATE HIDPREFS_COMMAND="$<TARGET_FILE:hidprefs-cli>")
endif()
