# SPDX-License-Identifier: MIT
# Run by cpack after it made the Debian packages, before it copies them out:
# what CPack's Debian generator cannot state itself.
#   - Multi-Arch: same on the libraries' and the session modules' packages
#     (and their debug symbols), whose files are all in the multiarch folder
#     or the same on every architecture, so that the libraries of two
#     architectures install side by side. The generator has no such field.
#   - In each -dbgsym package, an md5sums with the paths inside the package
#     (CPack 3.25 writes those of its staging folder) and the documentation
#     folder as a link to the package's it holds the symbols of, whose
#     copyright and changelog then stand for it, as Debian's own do.
#   - No postinst in the runtime package: once the generator looks at the
#     libraries (as it must to split off their debug symbols) it writes one
#     that calls ldconfig, which the package's ldconfig trigger makes unneeded.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(DPKG_DEB dpkg-deb REQUIRED)
set(work ${CPACK_HIDPREFS_WORK_DIR}/finish)

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "/([^/_]+)_[^/]*\\.d?deb$")
    continue()
  endif()
  set(package ${CMAKE_MATCH_1})
  string(REGEX REPLACE "-dbgsym$" "" parent ${package})
  set(multiarch_same FALSE)
  if(parent IN_LIST CPACK_HIDPREFS_MULTIARCH_SAME_PACKAGES)
    set(multiarch_same TRUE)
  endif()
  set(drop_postinst FALSE)
  if(package STREQUAL CPACK_HIDPREFS_RUNTIME_PACKAGE)
    set(drop_postinst TRUE)
  endif()
  set(debug_symbols FALSE)
  if(NOT package STREQUAL parent)
    set(debug_symbols TRUE)
  endif()
  if(NOT multiarch_same AND NOT drop_postinst AND NOT debug_symbols)
    continue()
  endif()

  file(REMOVE_RECURSE ${work})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${deb} ${work}
                  RESULT_VARIABLE failed ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${deb}: ${errors}")
  endif()
  if(multiarch_same)
    file(READ ${work}/DEBIAN/control control)
    if(NOT control MATCHES "(^|\n)Multi-Arch:")
      string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n"
             control "${control}")
      if(NOT control MATCHES "\nMulti-Arch: same\n")
        message(FATAL_ERROR "${package}: no Architecture field to put Multi-Arch after")
      endif()
      file(WRITE ${work}/DEBIAN/control "${control}")
    endif()
  endif()
  if(debug_symbols)
    file(GLOB_RECURSE objects LIST_DIRECTORIES false RELATIVE ${work} ${work}/usr/*)
    list(SORT objects)
    set(sums "")
    foreach(object IN LISTS objects)
      file(MD5 ${work}/${object} sum)
      string(APPEND sums "${sum}  ${object}\n")
    endforeach()
    file(WRITE ${work}/DEBIAN/md5sums "${sums}")
    file(MAKE_DIRECTORY ${work}/usr/share/doc)
    file(CREATE_LINK ${parent} ${work}/usr/share/doc/${package} SYMBOLIC)
  endif()
  if(drop_postinst AND EXISTS ${work}/DEBIAN/postinst)
    file(READ ${work}/DEBIAN/postinst postinst)
    string(REGEX REPLACE "[ \t\n]" "" words "${postinst}")
    if(NOT words STREQUAL "#!/bin/shset-eif[\"$1\"=\"configure\"];thenldconfigfi")
      message(FATAL_ERROR "${package}: a postinst other than the ldconfig call:\n${postinst}")
    endif()
    file(REMOVE ${work}/DEBIAN/postinst)
  endif()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${work} ${deb}
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "cannot make ${deb} again: ${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})
