# SPDX-License-Identifier: MIT
# The xfce session module's test loads the built module itself and runs it
# against Xvfb, a session bus of its own, xfconfd and xfsettingsd. Without the
# module it compiles to one case that says it is skipped.
if(TARGET hidprefs-session-xfce)
  add_dependencies(xfce_session_test hidprefs-session-xfce)
  target_compile_definitions(xfce_session_test PRIVATE
    XFCE_SESSION_MODULE="$<TARGET_FILE:hidprefs-session-xfce>")
  target_link_libraries(xfce_session_test PRIVATE PkgConfig::X_DEVICES)
endif()

# GLib's slice allocator would hide unreleased GVariants from the leak check
# (as for the desktop backend's test). Under ThreadSanitizer the races inside
# GLib's own D-Bus worker, which is not instrumented, and Xlib's own unlock
# after a broken connection are left out (tests/xfce/tsan.supp).
set(XFCE_TEST_ENVIRONMENT G_SLICE=always-malloc)
if(HIDPREFS_SANITIZE STREQUAL "thread")
  list(APPEND XFCE_TEST_ENVIRONMENT
       "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/xfce/tsan.supp")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/xfce_session_test_environment.cmake
     "if(xfce_session_test_TESTS)\n"
     "  set_tests_properties(\${xfce_session_test_TESTS} PROPERTIES ENVIRONMENT \"${XFCE_TEST_ENVIRONMENT}\")\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_CURRENT_BINARY_DIR}/xfce_session_test_environment.cmake)
