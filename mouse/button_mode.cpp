// SPDX-License-Identifier: MIT
// The pointer button mode: one signed byte held by the event system as the
// parameter "HIDPointerButtonMode". The library gives the values no meaning of
// its own; it passes the caller's byte through and hands back what is held.
#include <hidprefs/hidprefs.h>

#include "eventsystem/evs_handle.h"

namespace {

// Built at compile time; retain and release do nothing on it.
const PropertyConstantString kButtonModeKey =
    PROPERTY_CONSTANT_STRING_INIT("HIDPointerButtonMode");

// What the reader answers when the event system supplies no byte.
constexpr int8_t kDefaultButtonMode = 2;

}  // namespace

extern "C" HIDStatus QVSetMouseButtonClickBehavior(int8_t mode) {
    int8_t byte = mode;
    HIDConnection handle = hidprefs::obtainEVSHandle();
    return hidSetParameter(handle, PROPERTY_CONSTANT_STRING_REF(kButtonModeKey), &byte,
                           sizeof byte);
}

extern "C" int32_t QVMouseButtonClickBehavior(void) {
    // A read that fails, or one over the handle 0, leaves the default in place.
    int8_t byte = kDefaultButtonMode;
    uint32_t actualSize;  // filled by the event system; the byte says all we need
    HIDConnection handle = hidprefs::obtainEVSHandle();
    hidGetParameter(handle, PROPERTY_CONSTANT_STRING_REF(kButtonModeKey), sizeof byte, &byte,
                    &actualSize);
    return byte;
}
