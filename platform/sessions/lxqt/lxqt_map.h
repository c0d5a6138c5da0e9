/* SPDX-License-Identifier: MIT */
// What each setting the platform hands over becomes in LXQt.
#ifndef HIDPREFS_SESSIONS_LXQT_MAP_H
#define HIDPREFS_SESSIONS_LXQT_MAP_H

#include <span>

#include "session_module.h"

namespace lxqt {

enum class File {
    Session,  // session.conf: lxqt-config-input's touchpad settings, one group per device
    Lxqt,     // lxqt.conf: the desktop's own settings for Qt programs
};

enum class Kind {
    // 1 on, 0 off; applied live as the driver's property of the setting.
    Switch,
    // lxqt-config-input's scroll method: 0 none, 1 two-finger, 2 edge, 4 on
    // a button held, as the device then has it; applied live as the
    // driver's scroll method.
    ScrollMethod,
    // Whole milliseconds.
    Milliseconds,
};

struct Row {
    HIDSessionSetting setting;
    Kind kind;
    File file;
    // Session: the key inside [Touchpad]/<device>; Lxqt: <group>/<key>.
    const char *key;
};

std::span<const Row> rows();
const Row *rowFor(HIDSessionSetting setting);

constexpr char kTouchpadGroup[] = "Touchpad";
constexpr int kTwoFingerScrolling = 1;

}  // namespace lxqt

#endif
