# SPDX-License-Identifier: MIT
# Read by cpack before it makes each kind of package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# The first line of each package's own description is its summary: CPack
# would otherwise put the project's summary before every one, and all the
# packages would share it.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
# The -dbgsym packages hold what the build's objects carry: without -g, their
# symbol tables alone.
if(NOT CPACK_HIDPREFS_DEBUG_INFO)
  message(WARNING "The build type \"${CPACK_HIDPREFS_BUILD_TYPE}\" makes no debug information: the -dbgsym "
                  "packages hold symbol tables only. Build with RelWithDebInfo (as the presets and the quick "
                  "start do) to package it.")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/runtime-depends.cmake)
