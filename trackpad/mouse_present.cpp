// SPDX-License-Identifier: MIT
// Whether the trackpad is ignored while a mouse is present: the caller's value,
// unchanged, as one driver property; a refusal is written to the console log.
#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/console_log.h>

#include "eventsystem/evs_handle.h"

namespace {

// Built at compile time; retain and release do nothing on them.
const PropertyConstantString kMouseStopsTrackpad =
    PROPERTY_CONSTANT_STRING_INIT("USBMouseStopsTrackpad");
const PropertyConstantString kRefusal =
    PROPERTY_CONSTANT_STRING_INIT("Error setIgnoreTrackpadIfMousePresent.  error = %d");

}  // namespace

extern "C" void setIgnoreTrackpadIfMousePresent(int32_t ignore) {
    PropertyValueRef value = createNumber(ignore);
    if (!value) return;  // nothing to send

    HIDConnection handle = hidprefs::obtainEVSHandle();
    HIDStatus status =
        connectionSetProperty(handle, PROPERTY_CONSTANT_STRING_REF(kMouseStopsTrackpad), value);
    if (status != 0) consoleLog(PROPERTY_CONSTANT_STRING_REF(kRefusal), status);

    releaseValue(value);
}
