# SPDX-License-Identifier: MIT
# The distribution's hardening of compiled code, on by default: what Debian's
# dpkg-buildflags gives a package (_FORTIFY_SOURCE=2 where the code is
# optimised, the strong stack protector, format checks, read-only relocations),
# with the control-flow protection notes where the compiler has them and
# immediate binding. Everything the build makes gets them: the libraries, the
# session modules, the command and so the packages made from the build.
option(HIDPREFS_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT HIDPREFS_HARDENING)
  return()
endif()

# A build that names no type is optimised, as a package's is, so that it is
# fortified too.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

include(CheckCXXCompilerFlag)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
check_cxx_compiler_flag(-fcf-protection HIDPREFS_HAVE_CF_PROTECTION)
if(HIDPREFS_HAVE_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()
# The fortified libc calls need optimisation to see object sizes, and the
# sanitizers check those calls themselves: their builds do without.
if(HIDPREFS_SANITIZE STREQUAL "")
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
