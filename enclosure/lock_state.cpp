// The enclosure lock: the event system's key-switch parameter, one 32-bit word
// 1 or 0, written over a fresh service connection or over the caller's. It
// never uses the shared event-status handle.
#include <hidprefs/hidprefs.h>

namespace {

const PropertyConstantString kKeyswitchKey = PROPERTY_CONSTANT_STRING_INIT("HIDUseKeyswitch");

}  // namespace

extern "C" HIDStatus setKelvorLockEnclosureStateForConnection(uint8_t state,
                                                             HIDConnection connection) {
    uint32_t word = state != 0 ? 1 : 0;
    return hidSetParameter(connection, PROPERTY_CONSTANT_STRING_REF(kKeyswitchKey), &word,
                           sizeof word);
}

extern "C" HIDStatus setKelvorLockEnclosureState(uint8_t state) {
    HIDConnection connection = openZuConnection();
    // openZuConnection has already logged the step that failed; there is
    // nothing to write over or to close.
    if (connection == 0) return HID_STATUS_ERROR;
    HIDStatus status = setKelvorLockEnclosureStateForConnection(state, connection);
    // Closed whatever the write gave; the caller learns of the write, not of the close.
    serviceClose(connection);
    return status;
}
