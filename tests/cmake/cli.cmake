# Shell-level tests of the hidprefs command: each tests/cli/*.sh runs the
# built command in a temporary environment of its own.
if(TARGET hidprefs-cli)
  find_program(HIDPREFS_JQ jq REQUIRED)

  # An event system that refuses parameter writes, preloaded into the command.
  add_library(hidprefs-cli-refusing-backend MODULE ${CMAKE_CURRENT_SOURCE_DIR}/cli/refusing_backend.cpp)
  target_link_libraries(hidprefs-cli-refusing-backend PRIVATE hidprefs::platform)
  # One that describes itself as a session backend does, and cannot be watched.
  add_library(hidprefs-cli-session-backend MODULE ${CMAKE_CURRENT_SOURCE_DIR}/cli/session_backend.cpp)
  target_link_libraries(hidprefs-cli-session-backend PRIVATE hidprefs::platform)

  file(GLOB CLI_TEST_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cli/*.sh)
  foreach(script ${CLI_TEST_SCRIPTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME cli.${name}
             COMMAND bash ${script} $<TARGET_FILE:hidprefs-cli>
                     $<TARGET_FILE:hidprefs-cli-refusing-backend>
                     $<TARGET_FILE:hidprefs-cli-session-backend>)
    set_tests_properties(cli.${name} PROPERTIES TIMEOUT 120)
  endforeach()
endif()

# The command's installed files: man page and completions.
if(TARGET hidprefs-cli)
  add_test(NAME cli.installed
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli/install/installed.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(cli.installed PROPERTIES TIMEOUT 120)
endif()
