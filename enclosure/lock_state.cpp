// SPDX-License-Identifier: MIT
// The enclosure lock: the event system's key-switch parameter, one 32-bit word
// 1 or 0, written over a fresh service connection or over the caller's. It
// never uses the shared event-status handle.
#include <hidprefs/hidprefs.h>

#include "eventsystem/evs_handle.h"

namespace {

const PropertyConstantString kKeyswitchKey = PROPERTY_CONSTANT_STRING_INIT("HIDUseKeyswitch");

HIDStatus writeKeyswitch(uint8_t state, HIDConnection connection) {
    uint32_t word = state != 0 ? 1 : 0;
    return hidSetParameter(connection, PROPERTY_CONSTANT_STRING_REF(kKeyswitchKey), &word,
                           sizeof word);
}

}  // namespace

extern "C" HIDStatus setKelvorLockEnclosureStateForConnection(uint8_t state,
                                                             HIDConnection connection) {
    return writeKeyswitch(state, connection);
}

extern "C" HIDStatus setKelvorLockEnclosureState(uint8_t state) {
    HIDConnection connection = hidprefs::openFreshConnection();
    // The step that failed is in the system log already; there is nothing to
    // write over or to close, and 0 here would report the failure as success.
    if (connection == 0) return HID_STATUS_ERROR;
    HIDStatus status = writeKeyswitch(state, connection);
    // Closed whatever the write gave; the caller learns of the write, not of the close.
    serviceClose(connection);
    return status;
}
