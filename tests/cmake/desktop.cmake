# The desktop backend's tests: the gtest program reads GSettings itself and
# uses narrowed schemas compiled here; a shell test runs the hidprefs command
# in two processes over GSettings' keyfile backend.
find_package(PkgConfig REQUIRED)
pkg_get_variable(GLIB_COMPILE_SCHEMAS gio-2.0 glib_compile_schemas)
if(NOT GLIB_COMPILE_SCHEMAS)
  message(FATAL_ERROR "glib-compile-schemas not found (package libglib2.0-bin)")
endif()

set(DESKTOP_TEST_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/desktop)
set(DESKTOP_TEST_SCHEMAS ${CMAKE_CURRENT_BINARY_DIR}/desktop-schemas)
add_custom_command(
  OUTPUT ${DESKTOP_TEST_SCHEMAS}/narrow/gschemas.compiled
         ${DESKTOP_TEST_SCHEMAS}/mouse-only/gschemas.compiled
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DESKTOP_TEST_SCHEMAS}/narrow ${DESKTOP_TEST_SCHEMAS}/mouse-only
  COMMAND ${CMAKE_COMMAND} -E copy ${DESKTOP_TEST_SOURCE}/mouse.gschema.xml
          ${DESKTOP_TEST_SOURCE}/touchpad.gschema.xml ${DESKTOP_TEST_SCHEMAS}/narrow/
  COMMAND ${CMAKE_COMMAND} -E copy ${DESKTOP_TEST_SOURCE}/mouse.gschema.xml ${DESKTOP_TEST_SCHEMAS}/mouse-only/
  COMMAND ${GLIB_COMPILE_SCHEMAS} --strict ${DESKTOP_TEST_SCHEMAS}/narrow
  COMMAND ${GLIB_COMPILE_SCHEMAS} --strict ${DESKTOP_TEST_SCHEMAS}/mouse-only
  DEPENDS ${DESKTOP_TEST_SOURCE}/mouse.gschema.xml ${DESKTOP_TEST_SOURCE}/touchpad.gschema.xml
  COMMENT "Compiling the desktop backend's test schemas")
add_custom_target(desktop-test-schemas
  DEPENDS ${DESKTOP_TEST_SCHEMAS}/narrow/gschemas.compiled ${DESKTOP_TEST_SCHEMAS}/mouse-only/gschemas.compiled)
add_dependencies(desktop_backend_test desktop-test-schemas)
target_compile_definitions(desktop_backend_test PRIVATE DESKTOP_TEST_SCHEMAS="${DESKTOP_TEST_SCHEMAS}")
target_link_libraries(desktop_backend_test PRIVATE PkgConfig::GIO)

# GLib's slice allocator keeps blocks in caches of its own, where a GVariant
# or GSettings never released still looks reachable; with plain malloc the
# sanitizer's leak check sees every one. GLib reads this when it is loaded, so
# it is set on the discovered test cases, after the file that adds them.
set(DESKTOP_TEST_ENVIRONMENT G_SLICE=always-malloc)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/desktop_backend_test_environment.cmake
     "if(desktop_backend_test_TESTS)\n"
     "  set_tests_properties(\${desktop_backend_test_TESTS} PROPERTIES ENVIRONMENT ${DESKTOP_TEST_ENVIRONMENT})\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_CURRENT_BINARY_DIR}/desktop_backend_test_environment.cmake)

# The command, when it is built; the test says it is skipped otherwise.
if(TARGET hidprefs-cli)
  set(DESKTOP_TEST_COMMAND $<TARGET_FILE:hidprefs-cli>)
else()
  set(DESKTOP_TEST_COMMAND ${PROJECT_BINARY_DIR}/tools/hidprefs/hidprefs)
endif()
add_test(NAME desktop.keyfile COMMAND bash ${DESKTOP_TEST_SOURCE}/keyfile.sh ${DESKTOP_TEST_COMMAND})
set_tests_properties(desktop.keyfile PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
                     ENVIRONMENT ${DESKTOP_TEST_ENVIRONMENT})
