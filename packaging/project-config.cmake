# Read by cpack before it makes each kind of package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# The first line of each package's own description is its summary: CPack
# would otherwise put the project's summary before every one, and all the
# packages would share it.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
include(${CMAKE_CURRENT_LIST_DIR}/runtime-depends.cmake)
