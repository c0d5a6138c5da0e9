// SPDX-License-Identifier: MIT
// The one mapping table of the Plasma session (5.27 names; Plasma 6 adds the
// switch for a mouse turning the touchpad off).
#include "kde_map.h"

#include <algorithm>
#include <cmath>

namespace kde {
namespace {

constexpr Row kRows[] = {
    {HIDSessionTap, "tapToClick", "TapToClick", FileKind::Boolean, "tapFingerCount", false},
    {HIDSessionTapAndDrag, "tapAndDrag", "TapAndDrag", FileKind::Boolean, "tapFingerCount", false},
    {HIDSessionDragLock, "tapDragLock", "TapDragLock", FileKind::Boolean, "tapFingerCount", false},
    {HIDSessionTwoFingerScroll, "scrollTwoFinger", "ScrollMethod", FileKind::ScrollMethod,
     "supportsScrollTwoFinger", false},
    {HIDSessionSecondaryClick, kClickMethodFingersProperty, "ClickMethod", FileKind::ClickMethod,
     "supportsClickMethodClickfinger", false},
    {HIDSessionTypingFilter, "disableWhileTyping", "DisableWhileTyping", FileKind::Boolean,
     "supportsDisableWhileTyping", false},
    {HIDSessionOffWithMouse, "disableEventsOnExternalMouse", "DisableEventsOnExternalMouse",
     FileKind::Boolean, "supportsDisableEventsOnExternalMouse", true},
};

}  // namespace

const Row *rowFor(HIDSessionSetting setting) {
    for (const Row &row : kRows) {
        if (row.setting == setting) return &row;
    }
    return nullptr;
}

int clickTimeMilliseconds(double seconds) {
    // A time under half a millisecond is still a time; 0 would mean no double
    // click at all.
    return std::max(1, static_cast<int>(std::lround(seconds * 1000.0)));
}

}  // namespace kde
