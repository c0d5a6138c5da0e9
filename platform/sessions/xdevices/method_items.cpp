// SPDX-License-Identifier: MIT
#include "method_items.h"

#include <cstdlib>

namespace xdevices {

bool hasItem(const Items &items, unsigned item) { return item < items.size() && items[item] != 0; }

Items only(size_t count, unsigned item) {
    Items items(count, 0);
    items[item] = 1;
    return items;
}

std::string noteText(const Items &items) {
    std::string text;
    for (int32_t item : items) {
        if (!text.empty()) text += ',';
        text += std::to_string(item);
    }
    return text;
}

std::optional<Items> parseNote(const char *text) {
    Items items;
    const char *at = text;
    while (*at) {
        char *end = nullptr;
        long item = std::strtol(at, &end, 10);
        if (end == at || (item != 0 && item != 1) || (*end && *end != ',')) return std::nullopt;
        items.push_back(static_cast<int32_t>(item));
        at = *end == ',' ? end + 1 : end;
    }
    if (items.empty()) return std::nullopt;
    return items;
}

}  // namespace xdevices
