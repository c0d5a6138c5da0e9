/* SPDX-License-Identifier: MIT */
// The items of a libinput method property ([two-finger, edge, button], ...)
// and the note that keeps the method a setting replaced, as every X desktop
// module writes it.
#ifndef HIDPREFS_SESSIONS_XDEVICES_METHOD_ITEMS_H
#define HIDPREFS_SESSIONS_XDEVICES_METHOD_ITEMS_H

#include <cstddef>
#include <optional>
#include <string>

#include "x_touchpads.h"

namespace xdevices {

// Whether `item` is on in `items`.
bool hasItem(const Items &items, unsigned item);
// `count` items with only `item` on.
Items only(size_t count, unsigned item);
// The note's text for `items`: "0,1,0".
std::string noteText(const Items &items);
// The items of a note's text; nothing when it is not one a module wrote.
std::optional<Items> parseNote(const char *text);

}  // namespace xdevices

#endif
