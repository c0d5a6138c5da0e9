# SPDX-License-Identifier: MIT
# Included by project-config.cmake, when cpack starts: the runtime package's Depends,
# from what its two libraries need, as dpkg-shlibdeps finds it
# (CPack's own search would also add maintainer scripts that call ldconfig,
# which the package's ldconfig trigger makes unneeded).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

include(${CPACK_HIDPREFS_RUNTIME_OBJECTS_FILE})

find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed to make the Debian packages")
endif()
# dpkg-shlibdeps works in a source package's folder: an empty control file is
# enough for it.
set(work ${CPACK_HIDPREFS_WORK_DIR}/shlibdeps)
file(MAKE_DIRECTORY ${work}/debian)
file(WRITE ${work}/debian/control "")
execute_process(
  COMMAND ${DPKG_SHLIBDEPS} --ignore-missing-info -l${CPACK_HIDPREFS_BUILD_LIBDIR} -O
          ${HIDPREFS_RUNTIME_OBJECTS}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE substvars ERROR_VARIABLE errors RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${work})
if(failed)
  message(FATAL_ERROR "dpkg-shlibdeps failed on the runtime libraries:\n${errors}")
endif()
if(NOT substvars MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps gave no dependencies for the runtime libraries:\n${substvars}")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
