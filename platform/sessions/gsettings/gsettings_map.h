/* SPDX-License-Identifier: MIT */
// Which GSettings key of a desktop holds which of the event system's
// settings. One table per desktop (gnome_map.cpp, cinnamon_map.cpp,
// mate_map.cpp); a setting with no row stays in the local state only.
#ifndef HIDPREFS_SESSIONS_GSETTINGS_MAP_H
#define HIDPREFS_SESSIONS_GSETTINGS_MAP_H

#include <cstddef>

#include "session_module.h"

namespace gsettings {

enum class Schema { Touchpad, Mouse };
inline constexpr Schema kSchemas[] = {Schema::Touchpad, Schema::Mouse};

// How a setting is written to its key.
enum class Kind {
    Switch,        // "b": the setting's on
    ClickMethod,   // enum default/none/areas/fingers: on is fingers; off puts back what it replaced
    SendEvents,    // enum enabled/disabled/disabled-on-external-mouse: on is the last of these
    FingerButton,  // "i", the button a two-finger click makes (0: none): on is the secondary button
    Milliseconds,  // "i", the click time in whole milliseconds
};

struct Row {
    HIDSessionSetting setting;
    Schema schema;
    const char *key;
    Kind kind;
};

struct DesktopMap {
    const char *session;         // the session's name: "gnome"
    const char *schemas[2];      // by Schema: the touchpad's and the mouse's
    const char *package;         // the Debian package that ships them
    const Row *rows;
    size_t rowCount;
};

extern const DesktopMap kGnomeMap;
extern const DesktopMap kCinnamonMap;
extern const DesktopMap kMateMap;

// The GSettings type of a key of `kind` ("b", "s", "i").
const char *typeOf(Kind kind);

}  // namespace gsettings

#endif
