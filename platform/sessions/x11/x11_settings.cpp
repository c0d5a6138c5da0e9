// SPDX-License-Identifier: MIT
#include "x11_settings.h"

#include <string>

#include "session_values.h"
#include "x_watch.h"
#include "xsettings.h"

namespace x11 {
namespace {

using xdevices::ManagerWrite;

}  // namespace

// The device settings are the session's wherever the display is: a touchpad
// without the property refuses them, said. The click time has a place only
// while xsettingsd publishes the display's XSETTINGS; otherwise it is kept by
// hidprefs alone.
bool X11Settings::holds(HIDSessionSetting setting) {
    const Row *row = rowFor(setting);
    if (!row) return false;
    if (row->where == Where::Device) return deviceRow(*row) != nullptr;
    return xdevices::managerTakesSettings(x_->display(), x_->xsettingsOwner());
}

HIDStatus X11Settings::apply(const HIDSessionValue *values, size_t count) {
    xdevices::Refusals refusals(host_);
    std::optional<std::vector<xdevices::Touchpad>> touchpads;
    bool listed = false;
    for (size_t i = 0; i < count; ++i) {
        const HIDSessionValue &value = values[i];
        const Row *row = rowFor(value.setting);
        const xdevices::DeviceRow *device = row ? deviceRow(*row) : nullptr;
        if (row && row->where == Where::Xsettings) {
            applyClickTime(refusals, *row, value.seconds);
            continue;
        }
        if (!device) {
            refusals.refuse(std::string("nowhere to keep the ") +
                            sdk::settingName(value.setting) + " setting");
            continue;
        }
        if (!listed) {
            touchpads = devices_.touchpads(refusals);
            listed = true;
        }
        // Once the X server is gone every other device setting would fail
        // the same way: said once.
        if (!touchpads) continue;
        devices_.apply(refusals, *touchpads, *device, value.on);
        if (x_->lost()) touchpads.reset();
    }
    return refusals.status();
}

void X11Settings::applyClickTime(xdevices::Refusals &refusals, const Row &row, double seconds) {
    unsigned long owner = x_->xsettingsOwner();
    if (!owner) {
        refusals.refuse("no XSETTINGS manager runs on the X display " +
                        x_->display().name() + " any more: the double-click time was not set");
        return;
    }
    ManagerWrite written =
        xdevices::setManagerInteger(x_->display(), owner, row.name, xdevices::clickMilliseconds(seconds));
    if (written.outcome != ManagerWrite::Outcome::Published)
        refusals.refuse(std::string("the click time setting did not take in XSETTINGS ") +
                        row.name + ": " + written.why);
}

bool X11Settings::read(HIDSessionValue &value) {
    const Row *row = rowFor(value.setting);
    if (!row) return false;
    if (row->where == Where::Xsettings) {
        std::optional<int32_t> published =
            xdevices::publishedInteger(x_->display(), x_->xsettingsOwner(), row->name);
        if (!published || *published <= 0) return false;
        value.seconds = *published / 1000.0;
        return true;
    }
    const xdevices::DeviceRow *device = deviceRow(*row);
    std::optional<bool> on = device ? devices_.read(*device) : std::nullopt;
    if (on) value.on = *on;
    return on.has_value();
}

PropertyValueRef X11Settings::describe() {
    PropertyValueRef keys = createMutableDictionary(0);
    if (!keys) return nullptr;
    bool complete = true;
    std::optional<std::vector<xdevices::Touchpad>> touchpads =
        x_->list(xdevices::deviceProperties());
    for (const xdevices::Touchpad &touchpad : touchpads ? *touchpads : std::vector<xdevices::Touchpad>{})
        for (const Row &row : rows())
            if (const xdevices::Items *items = row.where == Where::Device ? touchpad.property(row.name) : nullptr)
                complete = xdevices::putText(keys, "X device \"" + touchpad.name + "\" " + row.name,
                               xdevices::itemsText(*items)) && complete;
    for (const Row &row : rows()) {
        if (row.where != Where::Xsettings) continue;
        unsigned long owner = x_->xsettingsOwner();
        std::optional<int32_t> published = xdevices::publishedInteger(x_->display(), owner, row.name);
        std::string why;
        std::string text = published ? std::to_string(*published) : "not published";
        if (!xdevices::managerTakesSettings(x_->display(), owner, &why))
            text += " (" + why + ": kept by hidprefs only)";
        complete = xdevices::putText(keys, std::string("XSETTINGS ") + row.name, text) && complete;
    }
    if (!complete) {
        releaseValue(keys);
        return nullptr;
    }
    return keys;
}

const char *X11Settings::remark() {
    if (x_->lost())
        return "the X server has gone: the touchpad settings are kept by hidprefs only";
    return "the X server keeps device properties until the device or the server goes: hidprefs "
           "saves them, and `hidprefs apply --saved --follow` sets them again on each device "
           "that comes and at the next login";
}

HIDStatus X11Settings::watch(int wakeFd, int (*changed)(void *), void *data) {
    std::unique_ptr<xdevices::XTouchpads> x = xdevices::openWatchDisplay(host_);
    if (!x) return HID_STATUS_ERROR;
    xdevices::XWatch watch;
    for (const Row &row : rows())
        if (row.where == Where::Device) watch.properties.insert(row.name);
    watch.xsettings = true;
    watch.changed = [&] { return changed(data) != 0; };
    if (wakeFd >= 0) watch.fds.push_back({wakeFd, watch.changed});
    return xdevices::watchXSaid(host_, *x, watch);
}

}  // namespace x11
