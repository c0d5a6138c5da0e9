// SPDX-License-Identifier: MIT
// The LXQt mapping: the keys lxqt-config-input 1.2 writes for a touchpad
// (tappingEnabled, tapToDragEnabled, scrollingMethodEnabled; it has none for
// drag lock, horizontal scrolling, the click method, the typing filter or
// turning the touchpad off with a mouse), and the double-click interval of
// its mouse page, which it keeps in lxqt.conf.
#include "lxqt_map.h"

#include <algorithm>
#include <iterator>

namespace lxqt {
namespace {

constexpr Row kRows[] = {
    {HIDSessionTap, Kind::Switch, File::Session, "tappingEnabled"},
    {HIDSessionTapAndDrag, Kind::Switch, File::Session, "tapToDragEnabled"},
    {HIDSessionTwoFingerScroll, Kind::ScrollMethod, File::Session, "scrollingMethodEnabled"},
    {HIDSessionClickTime, Kind::Milliseconds, File::Lxqt, "Qt/doubleClickInterval"},
};

}  // namespace

std::span<const Row> rows() { return kRows; }

const Row *rowFor(HIDSessionSetting setting) {
    const Row *row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [&](const Row &r) { return r.setting == setting; });
    return row == std::end(kRows) ? nullptr : row;
}

}  // namespace lxqt
