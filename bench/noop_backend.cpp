/*
 * Fills a backend table with functions that ignore their arguments and return fixed answers, then
 * hands it to the library. Calls still go through the table, so the cost of dispatch stays in the
 * measurement while the work behind it is gone.
 */
#include "noop_backend.h"

#include <cstdlib>

#include <hidprefs/platform/event_system.h>

namespace bench {
namespace {

// Must not be zero, since the handle benchmark takes a zero handle as a failure to open.
HIDConnection openEventStatus(void *) { return 1; }
void setClickTime(void *, HIDConnection, double) {}
void setClickSpace(void *, HIDConnection, const ClickSpace *) {}
double clickTime(void *, HIDConnection) { return 0.5; }
HIDStatus hidSetParameter(void *, HIDConnection, PropertyValueRef, const void *, uint32_t) {
    return 0;
}
HIDStatus hidGetParameter(void *, HIDConnection, PropertyValueRef, uint32_t, void *, uint32_t *) {
    return HID_STATUS_NOT_FOUND;
}
HIDStatus connectionSetProperties(void *, HIDConnection, PropertyValueRef) { return 0; }
HIDStatus connectionSetProperty(void *, HIDConnection, PropertyValueRef, PropertyValueRef) {
    return 0;
}

}  // namespace

void installNoopBackend() {
    // Value-initialised, so a member not assigned below is null rather than garbage.
    HIDEventSystemBackend table{};
    table.size = sizeof table;
    table.openEventStatus = openEventStatus;
    table.setClickTime = setClickTime;
    table.setClickSpace = setClickSpace;
    table.clickTime = clickTime;
    table.hidSetParameter = hidSetParameter;
    table.hidGetParameter = hidGetParameter;
    table.connectionSetProperties = connectionSetProperties;
    table.connectionSetProperty = connectionSetProperty;
    // Without this backend the measured times would include another one's work, so the run stops.
    if (!hidEventSystemSetBackend(&table)) std::abort();
}

}  // namespace bench
