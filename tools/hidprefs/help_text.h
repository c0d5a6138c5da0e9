/* SPDX-License-Identifier: MIT */
// The end of `hidprefs --help`: examples, the environment, the exit statuses.
// The man page (doc/hidprefs.1.scd) says the same at more length.
#ifndef HIDPREFS_TOOLS_HELP_TEXT_H
#define HIDPREFS_TOOLS_HELP_TEXT_H

#include "backends/session_table.h"

namespace hidcli {

// Holds the closing text of the top-level help as one compile-time string, which main.cpp gives
// the parser as its footer once the subcommands are added. It is two raw literals with
// HIDPREFS_BACKEND_PROSE between them. The compiler joins adjacent literals, so that macro has to
// expand to a string literal; the space before it and the line break that opens the second literal
// set it off from the text around it. Spaces, quotes and line breaks inside a raw literal are
// printed as typed, so the columns are aligned by hand. The exit statuses listed have to agree
// with what the commands return.
inline constexpr char kHelpFooter[] = R"help(Booleans: on/off, true/false, yes/no, 1/0; a level takes on/off for 1/0.
Every setting subcommand without a value prints the setting as the event
system holds it. `hidprefs help SUBCOMMAND` shows that subcommand's help.

Examples:
  hidprefs tap 2                          set the tap level; prints "tap  2 (clicking, dragging)"
  hidprefs tap --json                     {"tap": 2}
  hidprefs double-click 0.35
  hidprefs export > profile.json          every setting, as one JSON object
  hidprefs apply --check profile.json     exit 3 when something would change
  hidprefs apply profile.json
  hidprefs apply --saved --follow         set the saved settings, and again each time they are lost
  hidprefs reset trackpad                 tap, scroll and right click back to off
  hidprefs monitor --json                 one JSON object per changed setting
  hidprefs keyboard-type set 40 1452 591 0

Environment:
  HIDPREFS_EVENT_SYSTEM      backend: )help" HIDPREFS_BACKEND_PROSE R"help(
  HIDPREFS_EVENT_SYSTEM_DIR  the local event system's state folder
                             (default $XDG_RUNTIME_DIR/hidprefs, else /tmp/hidprefs-UID)
  XDG_RUNTIME_DIR            see above; its bus socket, when DBUS_SESSION_BUS_ADDRESS is unset
  HIDPREFS_MACHINE_DIR       machine-wide preference records (default /var/lib/hidprefs)
  XDG_CONFIG_HOME, HOME      this user's records ($XDG_CONFIG_HOME/hidprefs, else ~/.config/hidprefs)
  XDG_CURRENT_DESKTOP        which session `auto` serves (SWAYSOCK set: sway)
  SWAYSOCK                   the sway session's socket
  KDE_SESSION_VERSION        6 or above: the Plasma 6 keys
  DBUS_SESSION_BUS_ADDRESS   the session bus the desktop modules talk over
                             (GLib, D-Bus and the desktops' libraries read theirs too)
  DISPLAY                    the X server; alone, `auto` serves x11
  WAYLAND_DISPLAY            set: `auto` never serves x11
  LXQT_SESSION_CONFIG        LXQt's session.conf name

Exit status:
  0  done: every setting is held as given, or the answer was printed
  1  the event system, the desktop session or the preference store could not be
     reached, refused, or does not hold what was set; a profile with errors;
     output that could not be written
  2  bad usage
  3  apply --check: the machine does not match the profile
  4  held, but by hidprefs alone: the desktop is one hidprefs does not serve, or
     the session has no place for the value (said in one line); --backend local
     never ends so)help";

}  // namespace hidcli

#endif
