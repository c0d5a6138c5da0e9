// SPDX-License-Identifier: MIT
#include <iterator>

#include "gsettings_map.h"

namespace gsettings {
namespace {

// Horizontal scroll has no key: GNOME scrolls both ways with two fingers.
constexpr Row kRows[] = {
    {HIDSessionTap, Schema::Touchpad, "tap-to-click", Kind::Switch},
    {HIDSessionTapAndDrag, Schema::Touchpad, "tap-and-drag", Kind::Switch},
    {HIDSessionDragLock, Schema::Touchpad, "tap-and-drag-lock", Kind::Switch},
    {HIDSessionTwoFingerScroll, Schema::Touchpad, "two-finger-scrolling-enabled", Kind::Switch},
    {HIDSessionSecondaryClick, Schema::Touchpad, "click-method", Kind::ClickMethod},
    {HIDSessionTypingFilter, Schema::Touchpad, "disable-while-typing", Kind::Switch},
    {HIDSessionOffWithMouse, Schema::Touchpad, "send-events", Kind::SendEvents},
    {HIDSessionClickTime, Schema::Mouse, "double-click", Kind::Milliseconds},
};

}  // namespace

// The session word also keys the note that keeps the click method finger clicking replaced: after
// a rename, turning secondary click off would not find that note and would write "default". A row
// whose key the installed schema lacks, or has with another type, is dropped alone while the other
// rows keep working.
const DesktopMap kGnomeMap = {
    "gnome",
    {"org.gnome.desktop.peripherals.touchpad", "org.gnome.desktop.peripherals.mouse"},
    "gsettings-desktop-schemas",
    kRows,
    std::size(kRows),
};

}  // namespace gsettings
