# SPDX-License-Identifier: MIT
# hidprefs_add_test: how every test enters the suite.
#
#   hidprefs_add_test(<name>
#     [COMMAND <command>...]                  a test that runs this command
#     [SOURCES <file>...] [STANDALONE]        a GoogleTest program (the default)
#     [INCLUDES <dir>...] [LIBRARIES <library>...] [DEFINITIONS <definition>...]
#     [OPTIONS <flag>...] [LINK_OPTIONS <flag>...] [DEPENDS <target>...]
#     [ENVIRONMENT <VAR=value>...] [SESSION]
#     [TIMEOUT <seconds>] [SKIP_RETURN_CODE <status>])
#
# A program is made from SOURCES (<name>.cpp beside the calling CMakeLists.txt
# when none are given) with the support archive and the runner's main, under
# which every case runs in a process of its own (support/case_processes.h).
# A STANDALONE program instead compiles the hidden sources it tests into
# itself and links GoogleTest's main and nothing of the libraries. Its cases
# are discovered from the built program and named as the program names them.
#
# No test reaches the session the suite is run from: under `auto` the event
# system would otherwise find the desktop the suite was started in and write
# its real settings. The session tests make sessions of their own.
#
# SESSION: the test runs a desktop session's own libraries (GLib, Xlib, Qt),
# which are not built with ThreadSanitizer; under it, the reports inside them
# that sanitizers/tsan.supp names are left out.
set(HIDPREFS_TEST_NO_SESSION
    "XDG_CURRENT_DESKTOP=unset:" "SWAYSOCK=unset:" "KDE_SESSION_VERSION=unset:"
    "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:"
    "HIDPREFS_EVENT_SYSTEM=unset:"
    # A setting a session keeps nowhere is saved in the configuration folder:
    # never the home folder of whoever runs the suite.
    "XDG_CONFIG_HOME=set:${CMAKE_CURRENT_BINARY_DIR}/config-home")
set(HIDPREFS_TSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/../sanitizers/tsan.supp)
cmake_path(NORMAL_PATH HIDPREFS_TSAN_SUPPRESSIONS)

function(hidprefs_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 TEST "STANDALONE;SESSION" "TIMEOUT;SKIP_RETURN_CODE"
                        "COMMAND;SOURCES;INCLUDES;LIBRARIES;DEFINITIONS;OPTIONS;LINK_OPTIONS;DEPENDS;ENVIRONMENT")
  if(TEST_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hidprefs_add_test(${name}): unknown arguments ${TEST_UNPARSED_ARGUMENTS}")
  endif()
  set(environment ${TEST_ENVIRONMENT})
  if(TEST_SESSION AND HIDPREFS_SANITIZE STREQUAL "thread")
    list(APPEND environment
         "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${HIDPREFS_TSAN_SUPPRESSIONS}")
  endif()

  if(TEST_COMMAND)
    add_test(NAME ${name} COMMAND ${TEST_COMMAND})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "${HIDPREFS_TEST_NO_SESSION}")
    if(environment)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
    foreach(property TIMEOUT SKIP_RETURN_CODE)
      if(DEFINED TEST_${property})
        set_tests_properties(${name} PROPERTIES ${property} ${TEST_${property}})
      endif()
    endforeach()
    return()
  endif()

  if(NOT TEST_SOURCES)
    set(TEST_SOURCES ${name}.cpp)
  endif()
  add_executable(${name} ${TEST_SOURCES})
  if(TEST_STANDALONE)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  else()
    target_link_libraries(${name} PRIVATE hidprefs-test-support hidprefs-test-main)
    target_compile_definitions(${name} PRIVATE
      HIDPREFS_SOURCE_DIR="${PROJECT_SOURCE_DIR}" HIDPREFS_BINARY_DIR="${PROJECT_BINARY_DIR}")
  endif()
  target_include_directories(${name} PRIVATE ${TEST_INCLUDES})
  target_link_libraries(${name} PRIVATE ${TEST_LIBRARIES})
  target_compile_definitions(${name} PRIVATE ${TEST_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${TEST_OPTIONS})
  target_link_options(${name} PRIVATE ${TEST_LINK_OPTIONS})
  if(TEST_DEPENDS)
    add_dependencies(${name} ${TEST_DEPENDS})
  endif()

  if(NOT DEFINED TEST_TIMEOUT)
    set(TEST_TIMEOUT 600)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${TEST_TIMEOUT})
  # gtest_discover_tests cannot pass a list as one property: the environment
  # is set on the discovered cases by a script read after the one that adds
  # them.
  string(CONCAT script "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES"
         " ENVIRONMENT_MODIFICATION \"${HIDPREFS_TEST_NO_SESSION}\"")
  if(environment)
    string(APPEND script " ENVIRONMENT \"${environment}\"")
  endif()
  string(APPEND script ")\nendif()\n")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  foreach(source ${TEST_SOURCES})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    set_property(GLOBAL APPEND PROPERTY HIDPREFS_TEST_PROGRAM_SOURCES ${source})
  endforeach()
endfunction()
