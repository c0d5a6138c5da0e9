# SPDX-License-Identifier: MIT
# What the libraries export, each name for name against its list (the C
# interface, and the one class of each: SoundSettings, and Object under it),
# and the installed tree as an outside program sees it.
set(HIDPREFS_INSTALL_TESTS ${PROJECT_SOURCE_DIR}/tests/install)
find_program(HIDPREFS_NM NAMES nm REQUIRED)

add_test(NAME exports.libhidprefs
  COMMAND ${HIDPREFS_INSTALL_TESTS}/check-exports.sh ${HIDPREFS_NM} $<TARGET_SONAME_FILE:hidprefs>
          ${HIDPREFS_INSTALL_TESTS}/libhidprefs.symbols HIDPREFS_1.0)
add_test(NAME exports.libhidprefs-platform
  COMMAND ${HIDPREFS_INSTALL_TESTS}/check-exports.sh ${HIDPREFS_NM} $<TARGET_SONAME_FILE:hidprefs-platform>
          ${HIDPREFS_INSTALL_TESTS}/libhidprefs-platform.symbols HIDPREFS_PLATFORM_1.0)

# A consumer built by the sanitizer builds carries the same sanitizers as the
# libraries it links.
set(HIDPREFS_CONSUMER_FLAGS "")
if(HIDPREFS_SANITIZE STREQUAL "address")
  set(HIDPREFS_CONSUMER_FLAGS "-fsanitize=address,undefined")
elseif(HIDPREFS_SANITIZE STREQUAL "thread")
  set(HIDPREFS_CONSUMER_FLAGS "-fsanitize=thread")
endif()
add_test(NAME install.consumer
  COMMAND ${HIDPREFS_INSTALL_TESTS}/consumer-test.sh ${PROJECT_BINARY_DIR}
          ${PROJECT_SOURCE_DIR}/tests/consumer ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
          "${HIDPREFS_CONSUMER_FLAGS}")
set_tests_properties(install.consumer PROPERTIES TIMEOUT 120)

add_test(NAME install.library-paths
  COMMAND ${HIDPREFS_INSTALL_TESTS}/library-paths.sh ${PROJECT_BINARY_DIR})

# The Debian packages are made from plain builds only.
if(HIDPREFS_SANITIZE STREQUAL "")
  add_test(NAME install.debian-packages
    COMMAND ${HIDPREFS_INSTALL_TESTS}/package-test.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_SOURCE_DIR}/tests/consumer ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
  set_tests_properties(install.debian-packages PROPERTIES TIMEOUT 180)
endif()
