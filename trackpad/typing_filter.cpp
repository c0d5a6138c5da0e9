// SPDX-License-Identifier: MIT
// The typing filter: one caller-given value for the driver's jitter, palm,
// two-finger and outside-zone properties, and two fixed companions. Each
// property goes by itself, and each one the event system refuses is written
// to the console log; the others are sent all the same.
#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/console_log.h>

#include "eventsystem/evs_handle.h"

namespace {

// The numbers a call makes, in the order it makes (and releases) them.
enum Number { kBehavior, kJitterMilliseconds, kZero, kNumberCount };

constexpr int32_t kJitterMillisecondsValue = 192;

struct FilterProperty {
    PropertyConstantString key;
    Number value;
    PropertyConstantString refusal;  // "%d": the status
};

// In the order the driver is given them. Built at compile time; retain and
// release do nothing on these strings.
const FilterProperty kFilterProperties[] = {
    {PROPERTY_CONSTANT_STRING_INIT("JitterNoMove"), kBehavior,
     PROPERTY_CONSTANT_STRING_INIT(
         "Error in setIgnoreWhileTypingBehavior JitterNoMove.  error = %d")},
    {PROPERTY_CONSTANT_STRING_INIT("JitterNoClick"), kBehavior,
     PROPERTY_CONSTANT_STRING_INIT(
         "Error in setIgnoreWhileTypingBehavior JitterNoClick.  error = %d")},
    {PROPERTY_CONSTANT_STRING_INIT("PalmNoAction When Typing"), kBehavior,
     PROPERTY_CONSTANT_STRING_INIT(
         "Error in setIgnoreWhileTypingBehavior PalmNoAction When Typing.  error = %d")},
    {PROPERTY_CONSTANT_STRING_INIT("PalmNoAction Permanent"), kBehavior,
     PROPERTY_CONSTANT_STRING_INIT(
         "Error in setIgnoreWhileTypingBehavior PalmNoAction Permanent.  error = %d")},
    {PROPERTY_CONSTANT_STRING_INIT("TwofingerNoAction"), kBehavior,
     PROPERTY_CONSTANT_STRING_INIT(
         "Error in setIgnoreWhileTypingBehavior TwofingerNoAction.  error = %d")},
    {PROPERTY_CONSTANT_STRING_INIT("OutsidezoneNoAction When Typing"), kBehavior,
     PROPERTY_CONSTANT_STRING_INIT(
         "Error in setIgnoreWhileTypingBehavior OutsidezoneNoAction When Typing.  error = %d")},
    {PROPERTY_CONSTANT_STRING_INIT("Use Velkran Settings for W"), kZero,
     PROPERTY_CONSTANT_STRING_INIT(
         "Error in setIgnoreWhileTypingBehavior Use Velkran Settings for W.  error = %d")},
    {PROPERTY_CONSTANT_STRING_INIT("Trackpad Jitter Milliseconds"), kJitterMilliseconds,
     PROPERTY_CONSTANT_STRING_INIT(
         "Error in setIgnoreWhileTypingBehavior Trackpad Jitter Milliseconds.  error = %d")},
};

}  // namespace

extern "C" void setIgnoreTrackWhileTypingBehavior(int32_t behavior) {
    // The numbers come before the handle. When one cannot be made (memory is
    // exhausted) the call stops as the property-set calls do: the handle is
    // not touched, nothing is sent, and what was made is released.
    const int32_t wanted[kNumberCount] = {behavior, kJitterMillisecondsValue, 0};
    PropertyValueRef numbers[kNumberCount] = {};
    int made = 0;
    while (made < kNumberCount && (numbers[made] = createNumber(wanted[made])) != nullptr) ++made;

    if (made == kNumberCount) {
        HIDConnection handle = hidprefs::obtainEVSHandle();
        for (const FilterProperty &property : kFilterProperties) {
            HIDStatus status = connectionSetProperty(
                handle, PROPERTY_CONSTANT_STRING_REF(property.key), numbers[property.value]);
            if (status != 0) consoleLog(PROPERTY_CONSTANT_STRING_REF(property.refusal), status);
        }
    }

    for (int i = 0; i < made; ++i) releaseValue(numbers[i]);
}
