// SPDX-License-Identifier: MIT
#include <iterator>

#include "gsettings_map.h"

namespace gsettings {
namespace {

// No drag lock and no horizontal-scroll key.
constexpr Row kRows[] = {
    {HIDSessionTap, Schema::Touchpad, "tap-to-click", Kind::Switch},
    {HIDSessionTapAndDrag, Schema::Touchpad, "tap-and-drag", Kind::Switch},
    {HIDSessionTwoFingerScroll, Schema::Touchpad, "two-finger-scrolling-enabled", Kind::Switch},
    {HIDSessionSecondaryClick, Schema::Touchpad, "click-method", Kind::ClickMethod},
    {HIDSessionTypingFilter, Schema::Touchpad, "disable-while-typing", Kind::Switch},
    {HIDSessionOffWithMouse, Schema::Touchpad, "send-events", Kind::SendEvents},
    {HIDSessionClickTime, Schema::Mouse, "double-click", Kind::Milliseconds},
};

}  // namespace

// Desktop::open() picks the schema ids by int(Schema), so their order must follow that enum; if
// either is not installed, opening fails and the message names the package given here. A drag-lock
// value finds no row, so apply() skips it without an error and read() returns false.
const DesktopMap kCinnamonMap = {
    "cinnamon",
    {"org.cinnamon.desktop.peripherals.touchpad", "org.cinnamon.desktop.peripherals.mouse"},
    "cinnamon-desktop-data",
    kRows,
    std::size(kRows),
};

}  // namespace gsettings
