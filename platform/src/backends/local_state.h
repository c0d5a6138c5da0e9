/* SPDX-License-Identifier: MIT */
// The local event system's state and its file format (bytes <-> state).
//
// Depends only on values.h (property values) and nlohmann-json, so that it
// can be compiled on its own, for example into a fuzz target of the reader.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_STATE_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_STATE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <hidprefs/platform/property_value.h>

namespace hidbackend::local {

// Bounds that keep a damaged or hostile state file from costing more than a
// bounded amount of memory and stack.
inline constexpr size_t kMaxParameterSize = 64;       // bytes of one parameter
inline constexpr size_t kMaxKeyLength = 256;          // bytes of a parameter or property key
inline constexpr size_t kMaxStateFileSize = 1 << 20;  // bytes of the whole file
inline constexpr int kMaxPropertyDepth = 16;          // dictionaries within dictionaries

// Driver properties keep their insertion order, so what a caller set reads
// back in the order it was set.
using Properties = nlohmann::ordered_json;  // always an object

struct State {
    State();
    // The services' trees are emptied from the leaves before they go, which
    // takes no memory: a state can be dropped when memory has run out.
    ~State();
    State(const State &) = default;
    State(State &&) noexcept = default;
    State &operator=(const State &other);
    State &operator=(State &&other) noexcept;

    // Parameter key -> its bytes (1 to kMaxParameterSize of them).
    std::map<std::string, std::vector<uint8_t>> parameters;
    // The double-click time and click space, as bit patterns, so that every
    // value a caller sets (NaN payloads, infinities, -0.0) reads back exactly.
    uint64_t clickTimeBits;
    uint32_t clickSpaceWidthBits;
    uint32_t clickSpaceHeightBits;
    // Service class name -> that service's driver properties.
    std::map<std::string, Properties> services;

    double clickTime() const;
    void setClickTime(double seconds);
    float clickSpaceWidth() const;
    float clickSpaceHeight() const;
    void setClickSpace(float width, float height);

private:
    void dismantleServices() noexcept;
};

// The state held in `bytes`; false, with `state` reset to the default, when
// they are not a whole, well-formed state file, or when memory ran out
// reading them (`outOfMemory`, when given, then set: the bytes may be a
// state file all the same).
bool parseState(std::string_view bytes, State &state, bool *outOfMemory = nullptr);

// The bytes of a state file for `state`; false when it would exceed
// kMaxStateFileSize or cannot be written.
bool serializeState(const State &state, std::string &out);

// The driver-property form of `value`: numbers, strings (valid UTF-8, keys at
// most kMaxKeyLength bytes) and dictionaries of those, at most
// kMaxPropertyDepth deep. False for anything else.
bool propertyFromValue(PropertyValueRef value, Properties &out);

// A new property value (owned by the caller) for a driver property read from
// the state; nullptr when memory is exhausted.
PropertyValueRef valueFromProperty(const Properties &property);

// Whether `key` is text a parameter or property may be stored under: a
// non-empty string value of at most kMaxKeyLength bytes of valid UTF-8.
bool validKey(PropertyValueRef key);

}  // namespace hidbackend::local

#endif
