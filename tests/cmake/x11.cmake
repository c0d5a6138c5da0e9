# SPDX-License-Identifier: MIT
# The x11 and lxqt session modules' tests load the built module themselves and
# run it against an Xvfb of their own (with xsettingsd, and lxqt-config-input
# given a stand-in for udev, tests/lxqt/fake_udev.c). Without the module each
# compiles to one case that says it is skipped.
foreach(module x11 lxqt)
  if(TARGET hidprefs-session-${module})
    string(TOUPPER ${module} upper)
    add_dependencies(${module}_session_test hidprefs-session-${module})
    target_compile_definitions(${module}_session_test PRIVATE
      ${upper}_SESSION_MODULE="$<TARGET_FILE:hidprefs-session-${module}>")
    # The X device code itself, for what only the server can show (its errors).
    target_link_libraries(${module}_session_test PRIVATE hidprefs-session-xdevices)
    # The module finds the platform library loaded, as when the platform
    # opens it: the program keeps it even where it calls nothing of it.
    target_link_options(${module}_session_test PRIVATE -Wl,--no-as-needed)
  endif()
endforeach()
# The stand-in is preloaded into a program that is not built here, so it is
# compiled without the sanitizers (their runtime would have to come first).
if(TARGET hidprefs-session-lxqt)
  set(FAKE_UDEV ${CMAKE_CURRENT_BINARY_DIR}/fake_udev.so)
  add_custom_command(OUTPUT ${FAKE_UDEV}
    COMMAND ${CMAKE_C_COMPILER} -shared -fPIC -O2 -Wall -o ${FAKE_UDEV}
            ${CMAKE_CURRENT_SOURCE_DIR}/lxqt/fake_udev.c
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lxqt/fake_udev.c VERBATIM)
  add_custom_target(hidprefs-test-fake-udev DEPENDS ${FAKE_UDEV})
  add_dependencies(lxqt_session_test hidprefs-test-fake-udev)
  # A second process reads the file back: the built command.
  if(TARGET hidprefs-cli)
    add_dependencies(lxqt_session_test hidprefs-cli)
    target_compile_definitions(lxqt_session_test PRIVATE HIDPREFS_COMMAND="$<TARGET_FILE:hidprefs-cli>")
  else()
    target_compile_definitions(lxqt_session_test PRIVATE
      HIDPREFS_COMMAND="${HIDPREFS_BUILD_BINDIR}/hidprefs")
  endif()
  target_compile_definitions(lxqt_session_test PRIVATE FAKE_UDEV="${FAKE_UDEV}")
endif()

# Under ThreadSanitizer, Xlib's own unlock after a broken connection and the
# races inside Qt, which is not instrumented, are left out (tests/x11/tsan.supp).
if(HIDPREFS_SANITIZE STREQUAL "thread")
  foreach(module x11 lxqt)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${module}_session_test_environment.cmake
         "if(${module}_session_test_TESTS)\n"
         "  set_tests_properties(\${${module}_session_test_TESTS} PROPERTIES ENVIRONMENT "
         "\"TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/x11/tsan.supp\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
                 ${CMAKE_CURRENT_BINARY_DIR}/${module}_session_test_environment.cmake)
  endforeach()
endif()
