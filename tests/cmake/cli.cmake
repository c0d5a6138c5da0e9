# SPDX-License-Identifier: MIT
# Shell-level tests of the hidprefs command: each tests/cli/*.sh runs the
# built command in a temporary environment of its own.
if(TARGET hidprefs-cli)
  find_program(HIDPREFS_JQ jq REQUIRED)

  # An event system that refuses parameter writes, preloaded into the command.
  add_library(hidprefs-cli-refusing-backend MODULE ${CMAKE_CURRENT_SOURCE_DIR}/cli/refusing_backend.cpp)
  target_link_libraries(hidprefs-cli-refusing-backend PRIVATE hidprefs::platform)
  # A backend installed through the public table that describes itself as a
  # session backend does, and cannot be watched.
  add_library(hidprefs-cli-session-backend MODULE ${CMAKE_CURRENT_SOURCE_DIR}/cli/session_backend.cpp)
  target_link_libraries(hidprefs-cli-session-backend PRIVATE hidprefs::platform)

  file(GLOB CLI_TEST_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cli/*.sh)
  foreach(script ${CLI_TEST_SCRIPTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME cli.${name}
             COMMAND bash ${script} $<TARGET_FILE:hidprefs-cli>
                     $<TARGET_FILE:hidprefs-cli-refusing-backend>
                     $<TARGET_FILE:hidprefs-cli-session-backend>)
    # 77: a case this machine cannot set up, said by the script.
    set_tests_properties(cli.${name} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
    # The desktop modules run GLib's threads, which ThreadSanitizer cannot see
    # into: the races inside it are left out as for the session tests.
    if(HIDPREFS_SANITIZE STREQUAL "thread")
      set_tests_properties(cli.${name} PROPERTIES ENVIRONMENT
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/sessions/glib.tsan-suppressions")
    endif()
  endforeach()
endif()

# The command's installed files: man page and completions.
if(TARGET hidprefs-cli)
  add_test(NAME cli.installed
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli/install/installed.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(cli.installed PROPERTIES TIMEOUT 120)
endif()

# The settings follower's systemd user unit and autostart entry, installed.
if(TARGET hidprefs-cli)
  add_test(NAME cli.follow_units
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli/install/follow_units.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(cli.follow_units PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
