/* SPDX-License-Identifier: MIT */
// Which settings a set leaves kept by hidprefs alone, read from the event
// system's description of itself: under a desktop it does not serve, every
// one; under a session, a value the session has no place for (the button
// mode and the enclosure lock under every session, horizontal scrolling off
// while two-finger scrolling scrolls both ways, ...). The event system holds
// and answers such a value all the same; nothing on the screen follows it.
#ifndef HIDPREFS_TOOLS_KEPT_ALONE_H
#define HIDPREFS_TOOLS_KEPT_ALONE_H

#include <optional>
#include <string>

#include "settings.h"

namespace hidcli {

// The one line that says `setting` set to `value` is kept by hidprefs alone
// under the state `described` ("GNOME scrolls both ways with two fingers:
// horizontal scrolling off is kept by hidprefs only"); nothing when what
// was set reaches the session, or no session is in use.
std::optional<std::string> keptAloneLine(const Json &described, const Setting &setting,
                                         const Json &value);

// "GNOME", "KDE Plasma", ... for a session backend's name; nothing for the
// local backend.
std::optional<std::string> sessionTitle(const Json &described);

// Whether the session in use holds the setting itself (it answers for it).
bool sessionHolds(const Json &described, const Setting &setting);

}  // namespace hidcli

#endif
