/* SPDX-License-Identifier: MIT */
// LXQt's settings: lxqt-config-input's file and, live, the X devices.
#ifndef HIDPREFS_SESSIONS_LXQT_SETTINGS_H
#define HIDPREFS_SESSIONS_LXQT_SETTINGS_H

#include <memory>
#include <optional>

#include "session_module.h"
#include "device_settings.h"
#include "lxqt_map.h"
#include "x_touchpads.h"

namespace lxqt {

// Reads, applies, describes and watches LXQt's settings, joining the live X touchpads with LXQt's
// configuration files. apply() changes the devices before storing their state, while read() asks
// the devices first and falls back on readFile().
class LxqtSettings {
public:
    LxqtSettings(const HIDSessionHost &host, std::unique_ptr<xdevices::XTouchpads> x)
        : host_(host), x_(std::move(x)), devices_(host_, *x_, "lxqt") {}

    bool holds(HIDSessionSetting setting);
    HIDStatus apply(const HIDSessionValue *values, size_t count);
    bool read(HIDSessionValue &value);
    PropertyValueRef describe();
    const char *remark();
    HIDStatus watch(int wakeFd, int (*changed)(void *data), void *data);

private:
    void applyToTouchpads(xdevices::Refusals &refusals,
                          std::optional<std::vector<xdevices::Touchpad>> &touchpads,
                          const Row &row, bool on);
    std::optional<bool> readFile(const Row &row);

    // These three must stay in this order: devices_ is built from host_ and *x_, and members are
    // initialised in the order declared. Placed earlier, it would be handed an x_ not yet set.
    HIDSessionHost host_;
    std::unique_ptr<xdevices::XTouchpads> x_;
    xdevices::DeviceSettings devices_;
};

}  // namespace lxqt

#endif
