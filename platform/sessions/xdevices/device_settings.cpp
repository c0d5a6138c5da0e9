// SPDX-License-Identifier: MIT
#include "device_settings.h"

#include <algorithm>

#include "method_items.h"

namespace xdevices {
namespace {

// The note of the method a setting replaced on one device: a device that
// is plugged in again has the same name, not the same id.
std::string noteKey(const Touchpad &touchpad, const DeviceRow &row) {
    return touchpad.name + "/" + row.property;
}

std::string quoted(const char *text) { return std::string("\"") + text + "\""; }

}  // namespace

Place placeOn(const Touchpad &touchpad, const DeviceRow &row) {
    const Items *items = touchpad.property(row.property);
    if (!items) return Place::Missing;
    if (row.kind == Kind::Switch) return items->size() == 1 ? Place::Carried : Place::Missing;
    if (row.item >= items->size()) return Place::Missing;
    const Items *available = row.available ? touchpad.property(row.available) : nullptr;
    if (!available) return Place::Carried;
    return available->size() == items->size() && (*available)[row.item] != 0 ? Place::Carried
                                                                               : Place::NotAvailable;
}

std::optional<bool> heldOn(const Touchpad &touchpad, const DeviceRow &row) {
    if (placeOn(touchpad, row) != Place::Carried) return std::nullopt;
    const Items &items = *touchpad.property(row.property);
    return row.kind == Kind::Switch ? items[0] != 0 : hasItem(items, row.item);
}

std::optional<std::vector<Touchpad>> DeviceSettings::touchpads(Refusals &refusals) {
    std::optional<std::vector<Touchpad>> listed = x_.list(deviceProperties());
    if (!listed)
        refusals.refuse(std::string("the X server's input devices could not be listed") +
                        (x_.lost() ? ": the connection to the X server is lost" : ""));
    return listed;
}

void DeviceSettings::apply(Refusals &refusals, std::vector<Touchpad> &touchpads,
                           const DeviceRow &row, bool on) {
    if (touchpads.empty()) {
        refusals.refuse(std::string("the ") + sdk::settingName(row.setting) +
                        " setting has no X touchpad to go to (no device has " +
                        quoted(kTouchpadMarker) + ")");
        return;
    }
    for (Touchpad &touchpad : touchpads) {
        switch (placeOn(touchpad, row)) {
            case Place::Missing:
                refusals.refuse(std::string("the ") + sdk::settingName(row.setting) +
                                " setting was refused: the touchpad " + quoted(touchpad.name.c_str()) +
                                " has no " + quoted(row.property));
                continue;
            case Place::NotAvailable:
                refusals.refuse(std::string("the ") + sdk::settingName(row.setting) +
                                " setting was refused: the touchpad " + quoted(touchpad.name.c_str()) +
                                " cannot do it (" + row.available + ": " +
                                itemsText(*touchpad.property(row.available)) + ")");
                continue;
            case Place::Carried: applyTo(refusals, touchpad, row, on); break;
        }
        if (x_.lost()) return;
    }
}

void DeviceSettings::applyTo(Refusals &refusals, Touchpad &touchpad, const DeviceRow &row,
                             bool on) {
    std::optional<Items> items = wanted(refusals, touchpad, row, on);
    if (!items) return;
    Property &property = touchpad.properties[row.property];
    if (property.items != *items) {
        if (std::optional<std::string> error = x_.set(touchpad, row.property, *items)) {
            refusals.refuse(std::string("the ") + sdk::settingName(row.setting) +
                            " setting did not take on the touchpad " +
                            quoted(touchpad.name.c_str()) + ": " + row.property + " " +
                            itemsText(*items) + ": " + *error);
            return;
        }
        property.items = *items;
    }
    // The method given back is the device's again: the note has served.
    char note[64];
    std::string key = noteKey(touchpad, row);
    if (row.kind == Kind::Method && !on && host_.readNote(notes_, key.c_str(), note, sizeof note) &&
        host_.writeNote(notes_, key.c_str(), nullptr) != HID_STATUS_SUCCESS)
        refusals.refuse("the method noted for " + key + " could not be removed");
}

std::optional<Items> DeviceSettings::wanted(Refusals &refusals, const Touchpad &touchpad,
                                            const DeviceRow &row, bool on) {
    const Items &current = *touchpad.property(row.property);
    switch (row.kind) {
        case Kind::Switch: return Items{on ? 1 : 0};
        case Kind::Mode:
            if (on) return only(current.size(), row.item);
            return hasItem(current, row.item) ? Items(current.size(), 0) : current;
        case Kind::Method: break;
    }
    std::string key = noteKey(touchpad, row);
    if (on) {
        if (hasItem(current, row.item)) return current;
        // The user's own method comes back when the setting is turned off
        // again; without a note it would be lost, so nothing changes.
        if (host_.writeNote(notes_, key.c_str(), noteText(current).c_str()) != HID_STATUS_SUCCESS) {
            refusals.refuse(std::string("the ") + sdk::settingName(row.setting) +
                            " setting was left as it is on the touchpad " +
                            quoted(touchpad.name.c_str()) +
                            ": the method it replaces could not be noted");
            return std::nullopt;
        }
        return only(current.size(), row.item);
    }
    if (!hasItem(current, row.item)) return current;
    if (std::optional<Items> earlier = noted(touchpad, row, key)) return earlier;
    const Items *fallback = row.fallback ? touchpad.property(row.fallback) : nullptr;
    if (fallback && fallback->size() == current.size() && !hasItem(*fallback, row.item))
        return *fallback;
    return Items(current.size(), 0);
}

std::optional<Items> DeviceSettings::noted(const Touchpad &touchpad, const DeviceRow &row,
                                           const std::string &key) {
    char buffer[64];
    if (!host_.readNote(notes_, key.c_str(), buffer, sizeof buffer)) return std::nullopt;
    std::optional<Items> items = parseNote(buffer);
    const Items *device = touchpad.property(row.property);
    if (!items || items->size() != device->size() || hasItem(*items, row.item)) return std::nullopt;
    // A method the device can no longer do is not given back.
    const Items *available = row.available ? touchpad.property(row.available) : nullptr;
    for (size_t i = 0; available && i < items->size(); ++i)
        if ((*items)[i] && (available->size() != items->size() || !(*available)[i]))
            return std::nullopt;
    return items;
}

std::optional<bool> DeviceSettings::read(const DeviceRow &row) {
    std::optional<std::vector<Touchpad>> listed = x_.list(deviceProperties());
    if (!listed) return std::nullopt;
    for (const Touchpad &touchpad : *listed)
        if (std::optional<bool> on = heldOn(touchpad, row)) return on;
    return std::nullopt;
}

}  // namespace xdevices
