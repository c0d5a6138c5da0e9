// SPDX-License-Identifier: MIT
#include "backends/saved_format.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace hidbackend::saved {
namespace {

using Json = nlohmann::ordered_json;

// Written by serializeSaved and required by parseInto, so changing it makes every file saved
// before read as damaged.
constexpr int kFormat = 1;

}  // namespace

bool meaningfulClickTime(double seconds) {
    // The bounds exclude 0 and include 10.
    return std::isfinite(seconds) && seconds > 0 && seconds <= 10;
}

namespace {

bool parseInto(std::string_view bytes, Saved &saved) {
    // With exceptions turned off, malformed text comes back as a discarded value, tested next.
    Json document = Json::parse(bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return false;
    auto format = document.find("version");
    // The comparison is numeric: 1.0 passes, the string "1" does not.
    if (format == document.end() || *format != kFormat) return false;
    auto properties = document.find("properties");
    if (properties != document.end()) {
        if (!properties->is_object()) return false;
        for (auto &[key, value] : properties->items()) {
            // Fractions and booleans are refused here, and so is 1.0, which the parser holds as a
            // float.
            if (!value.is_number_integer() || key.empty() || key.size() > local::kMaxKeyLength)
                return false;
            // Read in the kind the parser gave it: a number past the signed
            // range must not wrap into it.
            bool fits = value.is_number_unsigned()
                            ? value.get<uint64_t>() <= uint64_t(INT32_MAX)
                            : value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX;
            // For example, 2147483648 is refused while -2147483648 is kept.
            if (!fits) return false;
            saved.properties[key] = int32_t(value.get<int64_t>());
        }
    }
    auto clickTime = document.find("clickTime");
    if (clickTime != document.end()) {
        // Unlike a property, the time may be written as an integer, such as 1.
        if (!clickTime->is_number() || !meaningfulClickTime(clickTime->get<double>())) return false;
        saved.clickTime = clickTime->get<double>();
    }
    return true;
}

}  // namespace

bool parseSaved(std::string_view bytes, Saved &saved) {
    // Filled only when the whole document reads: one that fails half-way
    // leaves nothing of itself behind.
    Saved read;
    bool whole = parseInto(bytes, read);
    saved = whole ? std::move(read) : Saved();
    return whole;
}

// Nothing is checked here: a value outside the reader's limits would be written, then make the
// whole file read as damaged.
std::string serializeSaved(const Saved &saved) {
    Json document = Json::object();
    document["version"] = kFormat;
    document["properties"] = saved.properties;
    // An unset time is left out, which parseInto accepts as unset.
    if (saved.clickTime) document["clickTime"] = *saved.clickTime;
    return document.dump(2) + "\n";
}

}  // namespace hidbackend::saved
