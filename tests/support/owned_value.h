/* SPDX-License-Identifier: MIT */
// Small helpers for tests that build and inspect property values.
#ifndef HIDPREFS_TESTS_OWNED_VALUE_H
#define HIDPREFS_TESTS_OWNED_VALUE_H

#include <initializer_list>
#include <utility>

#include <hidprefs/platform/property_value.h>

namespace hidtest {

// Owns one reference for its scope.
struct Owned {
    PropertyValueRef value;
    explicit Owned(PropertyValueRef v = nullptr) : value(v) {}
    ~Owned() { releaseValue(value); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    operator PropertyValueRef() const { return value; }
};

// A dictionary built from (key, value) pairs; the values are taken over.
inline PropertyValueRef dictionaryOf(
    std::initializer_list<std::pair<const char *, PropertyValueRef>> entries) {
    PropertyValueRef dict = createMutableDictionary(0);
    for (const auto &[key, value] : entries) {
        Owned name(createString(key));
        dictionarySetValue(dict, name, value);
        releaseValue(value);
    }
    return dict;
}

// The value under `key` in `dict`, lent.
inline PropertyValueRef lookup(PropertyValueRef dict, const char *key) {
    Owned name(createString(key));
    return dictionaryGetValue(dict, name);
}

}  // namespace hidtest

#endif
