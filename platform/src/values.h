/* SPDX-License-Identifier: MIT */
// The platform's own access to property values. Code inside the platform
// library uses these, not the exported C functions, so that a program that
// interposes the exported functions sees only its own and the settings
// library's calls.
#ifndef HIDPREFS_PLATFORM_SRC_VALUES_H
#define HIDPREFS_PLATFORM_SRC_VALUES_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include <hidprefs/platform/property_value.h>

namespace pv {

// Creation: owned by the caller; nullptr when memory is exhausted.
PropertyValueRef makeNumber(int32_t value);
PropertyValueRef makeString(std::string_view text);
PropertyValueRef makeDictionary(size_t capacity);
// A frozen number for a tree the platform reads (a parsed record): small
// values are static objects shared by every tree, on which retain and
// release do nothing, so a record of thousands of small numbers does not
// hold thousands of them. Never nullptr for a small value.
PropertyValueRef makeFrozenNumber(int32_t value);

PropertyValueRef retain(PropertyValueRef value);
void release(PropertyValueRef value);

// 0 for nullptr.
uint32_t kindOf(PropertyValueRef value);
bool numberValue(PropertyValueRef value, int32_t *out);
// Empty view for anything but a string.
std::string_view stringView(PropertyValueRef value);

void dictSet(PropertyValueRef dict, PropertyValueRef key, PropertyValueRef value);
void dictAdd(PropertyValueRef dict, PropertyValueRef key, PropertyValueRef value);
// A dictionary of `count` entries, in their order, that takes over the
// references `entries` hold (keys must be strings, values not null) and
// builds its index once: a parse's way to make a large one. nullptr when a
// key comes twice (`repeated` then set) or memory runs out; the references
// are released all the same.
PropertyValueRef makeDictionaryTaking(std::pair<PropertyValueRef, PropertyValueRef> *entries,
                                      size_t count, bool &repeated);
PropertyValueRef dictGet(PropertyValueRef dict, PropertyValueRef key);  // lent
PropertyValueRef dictGet(PropertyValueRef dict, std::string_view key);  // lent
size_t dictCount(PropertyValueRef dict);
// Calls fn(context, key, value) for each entry in insertion order (lent refs).
void dictForEach(PropertyValueRef dict,
                 void (*fn)(void *context, PropertyValueRef key, PropertyValueRef value),
                 void *context);
template <typename F>
void dictEach(PropertyValueRef dict, F &&f) {
    dictForEach(
        dict,
        [](void *context, PropertyValueRef key, PropertyValueRef value) {
            (*static_cast<F *>(context))(key, value);
        },
        &f);
}

bool equal(PropertyValueRef a, PropertyValueRef b);

// Immutable dictionaries: dictSet and dictAdd (and the exported setters) leave
// a frozen dictionary as it is, so one parsed tree can be handed to many
// callers by reference instead of being copied for each.
//
// Freezes `value` and every key and value inside it, in place, marking them
// as the platform's own. Only for trees nobody else holds yet (a fresh parse).
void freeze(PropertyValueRef value);
bool isFrozen(PropertyValueRef value);  // also true for constant strings
// An immutable value equal to `value` that shares only frozen parts: whatever
// a caller made (numbers and strings included) is copied, so the platform
// never keeps a caller's object alive. nullptr when out of memory.
PropertyValueRef frozenCopy(PropertyValueRef value);

// Owns one reference.
class Ref {
public:
    Ref() = default;
    explicit Ref(PropertyValueRef value) : value_(value) {}
    ~Ref() { release(value_); }
    Ref(Ref &&other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Ref &operator=(Ref &&other) noexcept {
        if (this != &other) {
            release(value_);
            value_ = std::exchange(other.value_, nullptr);
        }
        return *this;
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    PropertyValueRef get() const { return value_; }
    PropertyValueRef take() { return std::exchange(value_, nullptr); }
    explicit operator bool() const { return value_ != nullptr; }

private:
    PropertyValueRef value_ = nullptr;
};

}  // namespace pv

#endif
