// SPDX-License-Identifier: MIT
// Tapping, dragging, drag lock, scrolling and right click, sent to the trackpad
// driver as one property set of on/off numbers over the shared handle. Every
// entry refers to one of two numbers, 0 and 1, made once per call.
#include <hidprefs/hidprefs.h>

#include "eventsystem/evs_handle.h"

namespace {

// Built at compile time; retain and release do nothing on them.
const PropertyConstantString kClicking = PROPERTY_CONSTANT_STRING_INIT("Clicking");
const PropertyConstantString kDragging = PROPERTY_CONSTANT_STRING_INIT("Dragging");
const PropertyConstantString kDragLock = PROPERTY_CONSTANT_STRING_INIT("DragLock");
const PropertyConstantString kTrackpadScroll = PROPERTY_CONSTANT_STRING_INIT("TrackpadScroll");
const PropertyConstantString kTrackpadHorizScroll =
    PROPERTY_CONSTANT_STRING_INIT("TrackpadHorizScroll");
const PropertyConstantString kTrackpadRightClick =
    PROPERTY_CONSTANT_STRING_INIT("TrackpadRightClick");

// The driver's property sets are made with room for twelve entries, whatever
// they end up holding.
constexpr int32_t kPropertySetCapacity = 12;

// The two numbers every entry of one property set shares.
struct OnOff {
    PropertyValueRef off;
    PropertyValueRef on;
    PropertyValueRef operator()(bool enabled) const { return enabled ? on : off; }
};

void set(PropertyValueRef properties, const PropertyConstantString &key, PropertyValueRef value) {
    dictionarySetValue(properties, PROPERTY_CONSTANT_STRING_REF(key), value);
}

// The tap cascade: each level turns on one more of clicking, dragging and drag
// lock. The levels are signed, so a negative one turns on nothing.
void addTapEntries(PropertyValueRef properties, const OnOff &value, int32_t tapLevel) {
    set(properties, kClicking, value(tapLevel > 0));
    set(properties, kDragging, value(tapLevel > 1));
    set(properties, kDragLock, value(tapLevel > 2));
}

// Obtains the shared handle first, so that a call that cannot make its values
// still leaves the handle open; then makes 0, 1 and the property set, lets
// `fill` put the entries in and sends them in one call whose status nobody
// acts on. What was made is released in the order it was made, on every path.
template <typename Fill>
void sendOnOffProperties(Fill fill) {
    HIDConnection handle = hidprefs::obtainEVSHandle();

    PropertyValueRef zero = createNumber(0);
    if (!zero) return;
    PropertyValueRef one = createNumber(1);
    if (!one) {
        releaseValue(zero);
        return;
    }
    PropertyValueRef properties = createMutableDictionary(kPropertySetCapacity);
    if (!properties) {
        releaseValue(zero);
        releaseValue(one);
        return;
    }

    fill(properties, OnOff{zero, one});
    connectionSetProperties(handle, properties);

    releaseValue(zero);
    releaseValue(one);
    releaseValue(properties);
}

}  // namespace

extern "C" void setTrackpadBehavior(int32_t tapLevel, int32_t scrollLevel, int32_t rightClick) {
    sendOnOffProperties([=](PropertyValueRef properties, const OnOff &value) {
        addTapEntries(properties, value, tapLevel);
        set(properties, kTrackpadScroll, value(scrollLevel > 0));
        set(properties, kTrackpadHorizScroll, value(scrollLevel > 1));
        set(properties, kTrackpadRightClick, value(rightClick != 0));
    });
}

extern "C" void setTrackpadTapBehavior(int32_t tapLevel) {
    sendOnOffProperties([=](PropertyValueRef properties, const OnOff &value) {
        addTapEntries(properties, value, tapLevel);
    });
}
