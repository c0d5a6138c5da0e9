/* SPDX-License-Identifier: MIT */
// Watches, and can break, the making and dropping of property values.
//
// A program linked with value_faults.cpp defines its own createNumber,
// createMutableDictionary and releaseValue. They come before the platform
// library's in symbol lookup, so the settings library's calls reach them; they
// forward to the platform's functions. While a ValueFaults object lives they
// also log each call in order and can make a chosen creation fail (answer NULL
// without making anything). Otherwise they only forward.
#ifndef HIDPREFS_TESTS_VALUE_FAULTS_H
#define HIDPREFS_TESTS_VALUE_FAULTS_H

#include <cstdint>
#include <functional>
#include <vector>

#include <hidprefs/platform/property_value.h>

namespace hidtest {

enum class ValueOp { CreateNumber, CreateDictionary, Release };

struct ValueEvent {
    ValueOp op;
    int32_t argument = 0;              // the number's value, or the dictionary's capacity
    PropertyValueRef value = nullptr;  // what was made (NULL: the creation failed) or dropped
};

class ValueFaults {
public:
    ValueFaults();   // starts logging, with an empty log and no failure planned
    ~ValueFaults();  // back to plain forwarding
    ValueFaults(const ValueFaults &) = delete;
    ValueFaults &operator=(const ValueFaults &) = delete;

    // The nth createNumber (or createMutableDictionary) from now on, counting
    // from 1, answers NULL.
    void failNumber(int nth);
    void failDictionary(int nth);

    // Every call since the start or the last clear(), in order.
    std::vector<ValueEvent> events() const;
    // The values made (creations that failed left out), and the values
    // dropped, each in call order.
    std::vector<PropertyValueRef> created() const;
    std::vector<PropertyValueRef> released() const;
    // Empties the log and restarts the counts of failNumber/failDictionary.
    void clear();

    // Called after each logged call, on the calling thread and outside any
    // lock: lets a test note what else had happened by then.
    void onEvent(std::function<void(const ValueEvent &)> observer);
};

}  // namespace hidtest

#endif
