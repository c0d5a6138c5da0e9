# SPDX-License-Identifier: MIT
# Installation as a Linux library, and Debian packages of the same tree.
#
#   cmake --install <build> [--prefix <dir>]   the libraries, headers, hidprefs.pc
#                                              and the CMake package config
#   cpack -G DEB (in <build>)                  one Debian package per component
#
# Components: "runtime" holds the two sonamed libraries, "development" the
# headers, the unversioned link names, the pkg-config file and the CMake
# package, "session-<name>" one session module each. Rules that name no
# component (the command) form a package of their own. Split so, a program
# that only runs against the libraries pulls in no headers, the development
# files follow the runtime's exact version, and each session module brings
# the libraries it links (KConfig and Qt, X11, GIO) with it, only where it is
# installed.
# Each package has a -dbgsym package beside it (a .ddeb) with the debug
# information of its objects, found by their build IDs.
# packaging/ holds what the Debian packages carry besides the build: the
# copyright, the changelog, the ldconfig trigger, the shlibs entries, the
# runtime's postrm and lintian overrides, the command's manual pages, and
# what cpack runs before and after making the packages.
include(CMakePackageConfigHelpers)

# The public header states the same release as the project.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/hidprefs/hidprefs.h HIDPREFS_HEADER_VERSION
     REGEX "^#define HIDPREFS_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
string(REGEX REPLACE "[^;]*_(MAJOR|MINOR|PATCH) ([0-9]+)" "\\2" HIDPREFS_HEADER_VERSION
       "${HIDPREFS_HEADER_VERSION}")
string(REPLACE ";" "." HIDPREFS_HEADER_VERSION "${HIDPREFS_HEADER_VERSION}")
if(NOT HIDPREFS_HEADER_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/hidprefs/hidprefs.h says version ${HIDPREFS_HEADER_VERSION}, "
                      "the project ${PROJECT_VERSION}: make them agree")
endif()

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
# The maintainer named in every package and in its changelog.
set(HIDPREFS_MAINTAINER "hidprefs maintainers <maintainers@hidprefs.example.org>"
    CACHE STRING "The Debian packages' maintainer, as \"Name <address>\"")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(HIDPREFS_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

set(CPACK_PACKAGE_NAME hidprefs)
set(CPACK_PACKAGE_VENDOR "hidprefs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's summary is the first line of its own description
# (packaging/project-config.cmake keeps the project's from being put before
# every one).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${HIDPREFS_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The generator splits the debug information off the objects into the
# -dbgsym packages and strips what the packages carry; stripped earlier, the
# objects would have none left to split.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# packaging/project-config.cmake warns when the build made none to split.
string(TOUPPER "${CMAKE_BUILD_TYPE}" HIDPREFS_BUILD_TYPE_UPPER)
if("${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${HIDPREFS_BUILD_TYPE_UPPER}}" MATCHES "(^| )-g")
  set(CPACK_HIDPREFS_DEBUG_INFO ON)
else()
  set(CPACK_HIDPREFS_DEBUG_INFO OFF)
endif()
set(CPACK_HIDPREFS_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The packaged programs link the libraries of this build: let dpkg-shlibdeps
# find them here; the dependency on their package is stated below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${HIDPREFS_BUILD_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Each package's copyright and changelog, where Debian keeps them. Only the
# packages take them: an install into a prefix has its own conventions.
set(HIDPREFS_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${HIDPREFS_PACKAGING}/changelog.in)
configure_file(${HIDPREFS_PACKAGING}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
configure_file(${HIDPREFS_PACKAGING}/shlibs.in ${PROJECT_BINARY_DIR}/packaging/shlibs @ONLY)
# Compressed as Debian wants them: best compression, no name or time inside.
function(hidprefs_gzip source target)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${source}")
  endif()
endfunction()
hidprefs_gzip(${PROJECT_BINARY_DIR}/packaging/changelog.Debian
              ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
function(hidprefs_package_docs component package)
  install(FILES ${HIDPREFS_PACKAGING}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

# The runtime package: the two sonamed libraries.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libhidprefs1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "library to apply touchpad, mouse and keyboard settings
The settings library, libhidprefs, and the platform library it runs on.
Settings programs apply the machine's trackpad, mouse and keyboard settings
through libhidprefs: tapping, dragging, scrolling and right click, the typing
filter, the double-click time, the mouse button mode, the enclosure lock and a
write-once record of keyboard types. The platform library holds the property
values, the preference store and the input event system with its backends.
The session modules that carry the settings to a desktop are packages of
their own, libhidprefs1-session-<name>.")
# dpkg's ldconfig trigger instead of an ldconfig call, and the libraries'
# shlibs entries: a program built against this version needs at least it.
# The runtime package's dependencies are worked out by
# packaging/runtime-depends.cmake when cpack starts (CPack's own search
# would add maintainer scripts that call ldconfig); the postinst that calls it, which
# CPack writes when it splits off the libraries' debug information, is taken
# out again by packaging/finish-packages.cmake. The one maintainer script is
# the postrm that removes the machine-wide preference records on purge.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${HIDPREFS_PACKAGING}/triggers ${PROJECT_BINARY_DIR}/packaging/shlibs ${HIDPREFS_PACKAGING}/postrm)
set(CPACK_PROJECT_CONFIG_FILE ${HIDPREFS_PACKAGING}/project-config.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${HIDPREFS_PACKAGING}/finish-packages.cmake)
set(CPACK_HIDPREFS_RUNTIME_PACKAGE libhidprefs1)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/runtime-objects.cmake CONTENT
  "set(HIDPREFS_RUNTIME_OBJECTS \"$<TARGET_FILE:hidprefs>;$<TARGET_FILE:hidprefs-platform>\")\n")
set(CPACK_HIDPREFS_RUNTIME_OBJECTS_FILE ${PROJECT_BINARY_DIR}/packaging/runtime-objects.cmake)
set(CPACK_HIDPREFS_WORK_DIR ${PROJECT_BINARY_DIR}/packaging)
# The settings library finds the platform library through $ORIGIN, which
# dpkg-shlibdeps does not follow in a build tree.
set(CPACK_HIDPREFS_BUILD_LIBDIR ${HIDPREFS_BUILD_LIBDIR})
hidprefs_package_docs(runtime libhidprefs1)
install(FILES ${HIDPREFS_PACKAGING}/libhidprefs1.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME libhidprefs1
  COMPONENT runtime EXCLUDE_FROM_ALL)

# One package per session module, libhidprefs1-session-<name>: its Depends
# are what dpkg-shlibdeps finds the module needs, and exactly this runtime,
# whose internal interface the module is built against. No ldconfig call is
# added for them: the modules are opened by path, from a folder of their own.
# The runtime package suggests them all; a session whose module is not
# installed is refused with the module's package, said once.
#   HIDPREFS_SESSION_<name>: the desktops a module serves; how it reaches them.
set(HIDPREFS_SESSION_gsettings "GNOME, Cinnamon and MATE" "through GSettings")
set(HIDPREFS_SESSION_kde "KDE Plasma" "through its configuration files and KWin")
set(HIDPREFS_SESSION_sway "sway" "through its IPC socket")
set(HIDPREFS_SESSION_xfce "Xfce" "through xfconf and the X server's input devices")
set(HIDPREFS_SESSION_x11 "plain X11 sessions" "through X input devices and xsettingsd")
set(HIDPREFS_SESSION_lxqt "LXQt" "through its files and the X input devices")
# The GSettings desktops' module reads and writes their schemas through a
# settings backend that keeps them; without either it says what is missing.
set(HIDPREFS_SESSION_RECOMMENDS_gsettings
  "gsettings-desktop-schemas, dconf-gsettings-backend | gsettings-backend")
get_cmake_property(HIDPREFS_INSTALL_COMPONENTS COMPONENTS)
set(HIDPREFS_SESSION_PACKAGES)
foreach(component IN LISTS HIDPREFS_INSTALL_COMPONENTS)
  if(NOT component MATCHES "^session-(.+)$")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  set(package libhidprefs1-session-${name})
  string(TOUPPER ${component} upper)
  set(desktops "the ${name} session" "through its settings")
  if(DEFINED HIDPREFS_SESSION_${name})
    set(desktops ${HIDPREFS_SESSION_${name}})
  endif()
  list(GET desktops 0 served)
  list(GET desktops 1 through)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SHLIBDEPS ON)
  set(CPACK_COMPONENT_${upper}_DEPENDS runtime)
  if(HIDPREFS_SESSION_RECOMMENDS_${name})
    set(CPACK_DEBIAN_${upper}_PACKAGE_RECOMMENDS "${HIDPREFS_SESSION_RECOMMENDS_${name}}")
  endif()
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "hidprefs session module for ${served}
The session module of libhidprefs for ${served}.
With it installed, the settings that programs apply through libhidprefs
reach ${served} ${through}, and are read
back from there.")
  hidprefs_package_docs(${component} ${package})
  list(APPEND HIDPREFS_SESSION_PACKAGES ${package})
endforeach()
list(JOIN HIDPREFS_SESSION_PACKAGES ", " CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS)
# The libraries and the modules are in the multiarch folder: those of two
# architectures install side by side (packaging/finish-packages.cmake).
set(CPACK_HIDPREFS_MULTIARCH_SAME_PACKAGES libhidprefs1 ${HIDPREFS_SESSION_PACKAGES})

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libhidprefs-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "development files of the hidprefs settings library
Headers, link names, pkg-config file and CMake package of libhidprefs.
A program builds against the settings library through pkg-config (the module
hidprefs), or in CMake with find_package(hidprefs) and hidprefs::hidprefs.")
hidprefs_package_docs(development libhidprefs-dev)

# The command, under no named component, with its manual pages and completions
# (tools/hidprefs/CMakeLists.txt).
if(TARGET hidprefs-cli)
  hidprefs_package_docs(Unspecified hidprefs)
endif()

# Whatever else is installed (the command, under no named component) goes into
# packages of its own that run against the runtime package.
get_cmake_property(HIDPREFS_INSTALL_COMPONENTS COMPONENTS)
set(CPACK_COMPONENTS_ALL ${HIDPREFS_INSTALL_COMPONENTS})
foreach(component IN LISTS HIDPREFS_INSTALL_COMPONENTS)
  if(component MATCHES "^(runtime|development|session-.+)$")
    continue()
  endif()
  string(TOUPPER ${component} upper)
  string(TOLOWER ${component} lower)
  if(component STREQUAL "Unspecified")
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME hidprefs)
    # GNOME, Cinnamon and MATE are served by the gsettings module; a desktop
    # whose module is missing refuses every setting, so the most common one
    # comes with the command and the others are a suggestion.
    set(recommended ${HIDPREFS_SESSION_PACKAGES})
    list(FILTER recommended INCLUDE REGEX "-session-gsettings$")
    set(suggested ${HIDPREFS_SESSION_PACKAGES})
    list(FILTER suggested EXCLUDE REGEX "-session-gsettings$")
    list(JOIN recommended ", " CPACK_DEBIAN_${upper}_PACKAGE_RECOMMENDS)
    list(JOIN suggested ", " CPACK_DEBIAN_${upper}_PACKAGE_SUGGESTS)
  else()
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME hidprefs-${lower})
  endif()
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION utils)
  set(CPACK_COMPONENT_${upper}_DEPENDS runtime)
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "command to apply and read touchpad, mouse and keyboard settings
The hidprefs command, over the settings library.
hidprefs applies and reads every setting of libhidprefs from a shell, each run
a process of its own, and shows what the input event system holds. Its manual
pages are hidprefs(1) and hidprefs-sessions(7), what each desktop session
keeps of the settings and where they last.")
endforeach()

include(CPack)
