# SPDX-License-Identifier: MIT
# The KDE Plasma module's test: it opens the built kde.so itself, runs KWin's
# stand-in on a private bus from dbus-run-session (dbus-daemon) and reads the
# files back with kreadconfig5 (libkf5config-bin).
file(GLOB KDE_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kde/*.cpp)
target_sources(kde_session_test PRIVATE ${KDE_TEST_SUPPORT})
target_include_directories(kde_session_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kde_session_test PRIVATE PkgConfig::GIO)
if(TARGET hidprefs-session-kde)
  add_dependencies(kde_session_test hidprefs-session-kde)
  target_compile_definitions(kde_session_test PRIVATE
    KDE_SESSION_MODULE="$<TARGET_FILE:hidprefs-session-kde>")
endif()

foreach(tool dbus-run-session kreadconfig5 kwriteconfig5)
  find_program(KDE_TEST_TOOL_${tool} ${tool})
  if(NOT KDE_TEST_TOOL_${tool})
    message(WARNING "${tool} not found: the KDE Plasma module's test will fail (packages dbus-daemon, libkf5config-bin)")
  endif()
endforeach()

# As for the desktop backend: GLib's slice allocator would hide unreleased
# GLib objects from the leak check. Under ThreadSanitizer the races inside
# GLib, which is not instrumented, are left out (tests/kde/tsan.supp).
set(KDE_TEST_ENVIRONMENT G_SLICE=always-malloc)
if(HIDPREFS_SANITIZE STREQUAL "thread")
  list(APPEND KDE_TEST_ENVIRONMENT
       "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/kde/tsan.supp")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/kde_session_test_environment.cmake
     "if(kde_session_test_TESTS)\n"
     "  set_tests_properties(\${kde_session_test_TESTS} PROPERTIES ENVIRONMENT \"${KDE_TEST_ENVIRONMENT}\")\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_CURRENT_BINARY_DIR}/kde_session_test_environment.cmake)
