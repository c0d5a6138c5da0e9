/* SPDX-License-Identifier: MIT */
// The plain X session's settings: the touchpads' device properties and the
// XSETTINGS manager's double-click time.
#ifndef HIDPREFS_SESSIONS_X11_SETTINGS_H
#define HIDPREFS_SESSIONS_X11_SETTINGS_H

#include <memory>

#include "session_module.h"
#include "device_settings.h"
#include "x11_map.h"
#include "x_touchpads.h"

namespace x11 {

class X11Settings {
public:
    X11Settings(const HIDSessionHost &host, std::unique_ptr<xdevices::XTouchpads> x)
        : host_(host), x_(std::move(x)), devices_(host_, *x_, "x11") {}

    bool holds(HIDSessionSetting setting);
    HIDStatus apply(const HIDSessionValue *values, size_t count);
    bool read(HIDSessionValue &value);
    PropertyValueRef describe();
    const char *remark();
    HIDStatus watch(int wakeFd, int (*changed)(void *data), void *data);
    const HIDSessionHost &host() const { return host_; }

private:
    void applyClickTime(xdevices::Refusals &refusals, const Row &row, double seconds);

    HIDSessionHost host_;
    std::unique_ptr<xdevices::XTouchpads> x_;
    xdevices::DeviceSettings devices_;
};

}  // namespace x11

#endif
