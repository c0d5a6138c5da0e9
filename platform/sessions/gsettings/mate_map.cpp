// SPDX-License-Identifier: MIT
#include <iterator>

#include "gsettings_map.h"

namespace gsettings {
namespace {

// No tap-and-drag, drag lock or send-events key; scrolling has a key for
// each direction.
constexpr Row kRows[] = {
    {HIDSessionTap, Schema::Touchpad, "tap-to-click", Kind::Switch},
    {HIDSessionTwoFingerScroll, Schema::Touchpad, "vertical-two-finger-scrolling", Kind::Switch},
    {HIDSessionHorizontalScroll, Schema::Touchpad, "horizontal-two-finger-scrolling", Kind::Switch},
    {HIDSessionSecondaryClick, Schema::Touchpad, "two-finger-click", Kind::FingerButton},
    {HIDSessionTypingFilter, Schema::Touchpad, "disable-while-typing", Kind::Switch},
    {HIDSessionClickTime, Schema::Mouse, "double-click", Kind::Milliseconds},
};

}  // namespace

const DesktopMap kMateMap = {
    "mate",
    {"org.mate.peripherals-touchpad", "org.mate.peripherals-mouse"},
    "mate-settings-daemon-common",
    kRows,
    std::size(kRows),
};

}  // namespace gsettings
