# SPDX-License-Identifier: MIT
# The settings follower, started with each graphical session and installed
# with the command: a systemd user unit bound to graphical-session.target
# (enabled for every user by the link in its .wants folder), and an XDG
# autostart entry for session managers that start those instead; where
# systemd turns autostart entries into units, the entry steps aside for the
# unit.
#
# Both name the command by the prefix of the install itself, which for the
# Debian packages is not the build's: cpack installs under /usr. The entry
# goes where session managers look, /etc/xdg/autostart for a /usr install
# (as GNUInstallDirs places the configuration of /usr), else below the
# prefix.
string(CONFIGURE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(config "$ENV{DESTDIR}/etc")
  else()
    set(config "${root}/etc")
  endif()
  set(HIDPREFS_FOLLOW_COMMAND "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/hidprefs")
  set(units "${root}/lib/systemd/user")
  foreach(made IN ITEMS "${units}/hidprefs-follow.service"
                        "${config}/xdg/autostart/hidprefs-follow.desktop")
    get_filename_component(name "${made}" NAME)
    message(STATUS "Installing: ${made}")
    file(READ "@CMAKE_CURRENT_LIST_DIR@/${name}.in" template)
    file(CONFIGURE OUTPUT "${made}" CONTENT "${template}" @ONLY)
  endforeach()
  file(MAKE_DIRECTORY "${units}/graphical-session.target.wants")
  message(STATUS "Installing: ${units}/graphical-session.target.wants/hidprefs-follow.service")
  file(CREATE_LINK ../hidprefs-follow.service
       "${units}/graphical-session.target.wants/hidprefs-follow.service" SYMBOLIC)
]] HIDPREFS_FOLLOW_INSTALL @ONLY)
install(CODE "${HIDPREFS_FOLLOW_INSTALL}")
# The entry under /etc is the administrator's to change: a configuration file
# of the package.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/conffiles)
