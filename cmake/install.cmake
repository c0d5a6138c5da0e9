# Installation as a Linux library, and Debian packages of the same tree.
#
#   cmake --install <build> [--prefix <dir>]   the libraries, headers, hidprefs.pc
#                                              and the CMake package config
#   cpack -G DEB (in <build>)                  one Debian package per component
#
# Components: "runtime" holds the two sonamed libraries, "development" the
# headers, the unversioned link names, the pkg-config file and the CMake
# package. Rules that name no component (the command) form a third package.
# Split so, a program that only runs against the libraries pulls in no
# headers, and the development files follow the runtime's exact version.
include(CMakePackageConfigHelpers)

set(HIDPREFS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hidprefs)

install(TARGETS hidprefs hidprefs-platform
  EXPORT hidprefsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES ${PROJECT_SOURCE_DIR}/include/hidprefs/hidprefs.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hidprefs
  COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/hidprefs/platform/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hidprefs/platform
  COMPONENT development
  FILES_MATCHING PATTERN "*.h")

# pkg-config: the prefix is found from the .pc file's own place.
file(RELATIVE_PATH HIDPREFS_PC_TO_PREFIX
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" HIDPREFS_PC_TO_PREFIX "${HIDPREFS_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/hidprefs.pc.in
  ${PROJECT_BINARY_DIR}/hidprefs.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hidprefs.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# CMake package: hidprefs::hidprefs and hidprefs::platform.
install(EXPORT hidprefsTargets
  NAMESPACE hidprefs::
  DESTINATION ${HIDPREFS_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/hidprefsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/hidprefsConfig.cmake
  INSTALL_DESTINATION ${HIDPREFS_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/hidprefsConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/hidprefsConfig.cmake
              ${PROJECT_BINARY_DIR}/hidprefsConfigVersion.cmake
  DESTINATION ${HIDPREFS_CMAKE_DIR}
  COMPONENT development)

# --- Debian packages -----------------------------------------------------
set(CPACK_PACKAGE_NAME hidprefs)
set(CPACK_PACKAGE_VENDOR "hidprefs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "hidprefs maintainers <hidprefs@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries' shlibs entries: a program built against this version needs
# at least this version.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)
# The packaged programs link the libraries of this build: let dpkg-shlibdeps
# find them here; the dependency on their package is stated below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/platform)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libhidprefs1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "The settings library, libhidprefs, and the platform library it runs on.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libhidprefs-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Headers, link names, pkg-config file and CMake package for building against libhidprefs.")

# Whatever else is installed (the command, under no named component) goes into
# packages of its own that run against the runtime package.
get_cmake_property(HIDPREFS_INSTALL_COMPONENTS COMPONENTS)
set(CPACK_COMPONENTS_ALL runtime development)
foreach(component IN LISTS HIDPREFS_INSTALL_COMPONENTS)
  if(component STREQUAL "runtime" OR component STREQUAL "development")
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(TOUPPER ${component} upper)
  string(TOLOWER ${component} lower)
  if(component STREQUAL "Unspecified")
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME hidprefs)
  else()
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME hidprefs-${lower})
  endif()
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION utils)
  set(CPACK_COMPONENT_${upper}_DEPENDS runtime)
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "The hidprefs command, over the settings library.")
endforeach()

include(CPack)
