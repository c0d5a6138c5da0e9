/* SPDX-License-Identifier: MIT */
// What each of the event system's settings becomes in a Plasma session: a
// property of KWin's input devices and a key of kcminputrc; the click time a
// key of kdeglobals.
#ifndef HIDPREFS_PLATFORM_SESSIONS_KDE_KDE_MAP_H
#define HIDPREFS_PLATFORM_SESSIONS_KDE_KDE_MAP_H

#include "session_module.h"

namespace kde {

// How a setting is written to kcminputrc.
enum class FileKind {
    Boolean,       // true / false
    ScrollMethod,  // 1 two-finger when on, 0 none when off
    ClickMethod,   // 2 by finger count when on; off: the method from before, else 1 areas
};

struct Row {
    HIDSessionSetting setting;
    const char *property;  // the KWin input device's property (b)
    const char *fileKey;   // the kcminputrc key
    FileKind kind;
    // The device's read-only property saying whether it has the setting at
    // all; tapFingerCount is a number, 0 on a touchpad that cannot tap.
    const char *supports;
    bool plasma6Only;
};

// The row for `setting`, or nullptr when Plasma has nowhere to keep it
// (horizontal scroll, the click time).
const Row *rowFor(HIDSessionSetting setting);

// The click method in kcminputrc's numbers.
constexpr int kClickMethodNone = 0;
constexpr int kClickMethodAreas = 1;
constexpr int kClickMethodFingers = 2;
constexpr int kScrollMethodNone = 0;
constexpr int kScrollMethodTwoFinger = 1;

// KWin's properties for the click methods; setting one selects it.
constexpr char kClickMethodAreasProperty[] = "clickMethodAreas";
constexpr char kClickMethodFingersProperty[] = "clickMethodClickfinger";

// The keys only a touchpad's group holds: a device group with one of them
// belongs to a touchpad.
constexpr const char *kTouchpadOnlyKeys[] = {"TapToClick", "TapAndDrag", "TapDragLock",
                                             "DisableWhileTyping", "ClickMethod"};

constexpr char kInputFile[] = "kcminputrc";
constexpr char kGlobalsFile[] = "kdeglobals";
constexpr char kGlobalsGroup[] = "KDE";
constexpr char kClickTimeKey[] = "DoubleClickInterval";

// The note that keeps the click method from before finger clicking.
constexpr char kNoteModule[] = "kde";
constexpr char kClickMethodNote[] = "clickMethodBefore";

// Whole milliseconds, halves away from zero, at least 1, as kdeglobals keeps
// the time.
int clickTimeMilliseconds(double seconds);

}  // namespace kde

#endif
