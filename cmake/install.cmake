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
# packaging/ holds what the Debian packages carry besides the build: the
# copyright, the changelog, the ldconfig trigger, the shlibs entries and the
# command's manual page.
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

# An installed tree runs wherever it is put, without ldconfig: the command
# finds the libraries from its own place, and the settings library the
# platform library beside it.
file(RELATIVE_PATH HIDPREFS_BIN_TO_LIB
  /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(hidprefs PROPERTIES INSTALL_RPATH "$ORIGIN")
if(TARGET hidprefs-cli)
  set_target_properties(hidprefs-cli PROPERTIES INSTALL_RPATH "$ORIGIN/${HIDPREFS_BIN_TO_LIB}")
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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${HIDPREFS_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The packaged programs link the libraries of this build: let dpkg-shlibdeps
# find them here; the dependency on their package is stated below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/platform)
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
  "The settings library, libhidprefs, and the platform library it runs on.
Settings programs apply the machine's trackpad, mouse and keyboard settings
through libhidprefs: tapping, dragging, scrolling and right click, the typing
filter, the double-click time, the mouse button mode, the enclosure lock and a
write-once record of keyboard types. The platform library holds the property
values, the preference store and the input event system with its backends.
The session modules that carry the settings to a desktop are packages of
their own, libhidprefs1-session-<name>.")
# dpkg's ldconfig trigger instead of maintainer scripts, and the libraries'
# shlibs entries: a program built against this version needs at least it.
# CPack writes maintainer scripts that call ldconfig whenever it looks at the
# libraries itself, so the runtime package's dependencies are worked out by
# packaging/runtime-depends.cmake when cpack starts.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${HIDPREFS_PACKAGING}/triggers ${PROJECT_BINARY_DIR}/packaging/shlibs)
set(CPACK_PROJECT_CONFIG_FILE ${HIDPREFS_PACKAGING}/runtime-depends.cmake)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/runtime-objects.cmake CONTENT
  "set(HIDPREFS_RUNTIME_OBJECTS \"$<TARGET_FILE:hidprefs>;$<TARGET_FILE:hidprefs-platform>\")\n")
set(CPACK_HIDPREFS_RUNTIME_OBJECTS_FILE ${PROJECT_BINARY_DIR}/packaging/runtime-objects.cmake)
set(CPACK_HIDPREFS_WORK_DIR ${PROJECT_BINARY_DIR}/packaging)
hidprefs_package_docs(runtime libhidprefs1)

# One package per session module, libhidprefs1-session-<name>: its Depends
# are what dpkg-shlibdeps finds the module needs, and exactly this runtime,
# whose internal interface the module is built against. No ldconfig call is
# added for them: the modules are opened by path, from a folder of their own.
# The runtime package suggests them all; a session whose module is not
# installed is refused with the module's path, said once.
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
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "The session module of libhidprefs for ${served}.
With it installed, the settings that programs apply through libhidprefs
reach ${served} ${through}, and are read
back from there.")
  hidprefs_package_docs(${component} ${package})
  list(APPEND HIDPREFS_SESSION_PACKAGES ${package})
endforeach()
list(JOIN HIDPREFS_SESSION_PACKAGES ", " CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libhidprefs-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Headers, link names, pkg-config file and CMake package of libhidprefs.
A program builds against the settings library through pkg-config (the module
hidprefs), or in CMake with find_package(hidprefs) and hidprefs::hidprefs.")
hidprefs_package_docs(development libhidprefs-dev)

# The command, under no named component, with its manual page and completions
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
  else()
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME hidprefs-${lower})
  endif()
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION utils)
  set(CPACK_COMPONENT_${upper}_DEPENDS runtime)
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "The hidprefs command, over the settings library.
hidprefs applies and reads every setting of libhidprefs from a shell, each run
a process of its own, and shows what the input event system holds.")
endforeach()

include(CPack)
