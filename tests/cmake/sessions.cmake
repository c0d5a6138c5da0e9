# SPDX-License-Identifier: MIT
# The session backends' tests: a second process (session-probe) for what
# must be seen from outside the test program, and the environment GLib needs.
add_executable(session-probe ${CMAKE_CURRENT_SOURCE_DIR}/sessions/session_probe.cpp)
target_link_libraries(session-probe PRIVATE hidprefs::platform)
add_dependencies(gsettings_session_test session-probe)
target_link_libraries(gsettings_session_test PRIVATE PkgConfig::GIO)
target_compile_definitions(gsettings_session_test PRIVATE SESSION_PROBE="$<TARGET_FILE:session-probe>")
# The command, when it is built (its own build option may leave it out).
if(TARGET hidprefs-cli)
  add_dependencies(gsettings_session_test hidprefs-cli)
  target_compile_definitions(gsettings_session_test PRIVATE HIDPREFS_COMMAND="$<TARGET_FILE:hidprefs-cli>")
else()
  target_compile_definitions(gsettings_session_test PRIVATE HIDPREFS_COMMAND="$<TARGET_FILE:hidprefs-cli>")
endif()

# GLib's slice allocator keeps blocks in caches of its own, where a GVariant
# or GSettings never released still looks reachable; with plain malloc the
# sanitizer's leak check sees every one. GLib reads this when it is loaded, so
# it is set on the discovered test cases, after the file that adds them. The
# programs these tests start (the command, session-probe) load the session
# modules and GLib with them, and inherit the same.
set(GSETTINGS_TEST_ENVIRONMENT G_SLICE=always-malloc)
if(HIDPREFS_SANITIZE STREQUAL "thread")
  list(APPEND GSETTINGS_TEST_ENVIRONMENT
       "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/sessions/glib.tsan-suppressions")
endif()
set(GSETTINGS_TEST_ENVIRONMENT_SCRIPT "")
foreach(program gsettings_session_test session_choice_test sessions_end_to_end_test)
  string(APPEND GSETTINGS_TEST_ENVIRONMENT_SCRIPT
         "if(${program}_TESTS)\n"
         "  set_tests_properties(\${${program}_TESTS} PROPERTIES ENVIRONMENT \"${GSETTINGS_TEST_ENVIRONMENT}\")\n"
         "endif()\n")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/gsettings_session_test_environment.cmake
     "${GSETTINGS_TEST_ENVIRONMENT_SCRIPT}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_CURRENT_BINARY_DIR}/gsettings_session_test_environment.cmake)

add_dependencies(session_choice_test session-probe)
target_compile_definitions(session_choice_test PRIVATE SESSION_PROBE="$<TARGET_FILE:session-probe>")
# The module's own interface, for opening the module as the platform does.
