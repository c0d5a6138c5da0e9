/* SPDX-License-Identifier: MIT */
// The trackpad settings as the X libinput driver's device properties: set on
// every touchpad where the device can do them, and read back from there.
#ifndef HIDPREFS_SESSIONS_XDEVICES_DEVICE_SETTINGS_H
#define HIDPREFS_SESSIONS_XDEVICES_DEVICE_SETTINGS_H

#include <optional>
#include <string>
#include <vector>

#include "session_module.h"
#include "libinput_map.h"
#include "x_touchpads.h"

namespace xdevices {

// One apply: each refusal said once, and the status that results.
class Refusals {
public:
    explicit Refusals(const HIDSessionHost &host) : host_(host) {}
    void refuse(const std::string &line) {
        host_.say(host_.context, line.c_str());
        status_ = HID_STATUS_ERROR;
    }
    HIDStatus status() const { return status_; }

private:
    const HIDSessionHost &host_;
    HIDStatus status_ = HID_STATUS_SUCCESS;
};

// Whether a touchpad has somewhere for a row.
enum class Place {
    Carried,       // the property, with the items the row needs, and the device can do it
    Missing,       // the device has no such property (or not of the row's shape)
    NotAvailable,  // the driver says the device cannot do the row's item
};
Place placeOn(const Touchpad &touchpad, const DeviceRow &row);

// What the touchpad holds for the row; nothing when it has no place for it.
std::optional<bool> heldOn(const Touchpad &touchpad, const DeviceRow &row);

class DeviceSettings {
public:
    // `notes` names the module's notes in the local state (the method a
    // setting replaced, to give back later).
    DeviceSettings(const HIDSessionHost &host, XTouchpads &x, const char *notes)
        : host_(host), x_(x), notes_(notes) {}

    // The touchpads now; a refusal when the server cannot be asked.
    std::optional<std::vector<Touchpad>> touchpads(Refusals &refusals);

    // Sets the row on every touchpad, each refusal said: no touchpad, a
    // touchpad without the property or that cannot do it, the server's
    // error, a read-back that differs. `touchpads` is brought up to date.
    void apply(Refusals &refusals, std::vector<Touchpad> &touchpads, const DeviceRow &row,
               bool on);

    // What the first touchpad with a place for the row holds.
    std::optional<bool> read(const DeviceRow &row);

private:
    void applyTo(Refusals &refusals, Touchpad &touchpad, const DeviceRow &row, bool on);
    std::optional<Items> wanted(Refusals &refusals, const Touchpad &touchpad, const DeviceRow &row,
                                bool on);
    std::optional<Items> noted(const Touchpad &touchpad, const DeviceRow &row,
                               const std::string &key);

    const HIDSessionHost &host_;
    XTouchpads &x_;
    const char *notes_;
};

}  // namespace xdevices

#endif
