// SPDX-License-Identifier: MIT
// Preloaded into the command by the shell tests: installs, when loaded, an
// event system that opens every connection but refuses every parameter write
// and cannot describe itself, so the command's report of a refusal can be
// seen from outside. No backend of this machine fails that way on demand, so
// it is a backend of the test's own, installed through the public table.
#include <hidprefs/platform/event_system.h>

namespace {

HIDConnection openEventStatus(void *) { return 0x71; }
HIDStatus refuseParameter(void *, HIDConnection, PropertyValueRef, const void *, uint32_t) {
    return HID_STATUS_ERROR;
}
HIDStatus acceptProperties(void *, HIDConnection, PropertyValueRef) { return HID_STATUS_SUCCESS; }
HIDStatus acceptProperty(void *, HIDConnection, PropertyValueRef, PropertyValueRef) {
    return HID_STATUS_SUCCESS;
}
HIDStatus masterPort(void *, HIDConnection, HIDConnection *port) {
    *port = 0x72;
    return HID_STATUS_SUCCESS;
}
HIDStatus matchingServices(void *, HIDConnection, PropertyValueRef matching,
                           HIDConnection *iterator) {
    releaseValue(matching);
    *iterator = 0x73;
    return HID_STATUS_SUCCESS;
}
HIDConnection next(void *, HIDConnection) { return 0x74; }
HIDStatus open(void *, HIDConnection, HIDConnection, uint32_t, HIDConnection *connection) {
    *connection = 0x75;
    return HID_STATUS_SUCCESS;
}
HIDStatus release(void *, HIDConnection) { return HID_STATUS_SUCCESS; }

__attribute__((constructor)) void installRefusingBackend() {
    HIDEventSystemBackend table{};
    table.size = sizeof table;
    table.openEventStatus = openEventStatus;
    table.hidSetParameter = refuseParameter;
    table.connectionSetProperties = acceptProperties;
    table.connectionSetProperty = acceptProperty;
    table.getMasterPort = masterPort;
    table.getMatchingServices = matchingServices;
    table.iteratorNext = next;
    table.serviceOpen = open;
    table.objectRelease = release;
    table.serviceClose = release;
    hidEventSystemSetBackend(&table);
}

}  // namespace
