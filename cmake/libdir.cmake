# SPDX-License-Identifier: MIT
# On Debian and its derivatives the libraries go into the multiarch folder,
# lib/<triplet>, whatever the prefix: GNUInstallDirs gives that folder only for
# the prefix /usr, and the packages are made from the same build as an install
# into /usr/local or elsewhere. The dynamic linker of such a system searches
# /usr/local/lib/<triplet> as well. Set CMAKE_INSTALL_LIBDIR to choose another.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE
   AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}"
      CACHE PATH "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
