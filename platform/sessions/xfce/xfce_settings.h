/* SPDX-License-Identifier: MIT */
// The Xfce session: the settings as xfconf keeps them for the touchpads the X
// server has now.
#ifndef HIDPREFS_SESSIONS_XFCE_SETTINGS_H
#define HIDPREFS_SESSIONS_XFCE_SETTINGS_H

#include <map>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "session_module.h"
#include "x_touchpads.h"
#include "xfconf_client.h"
#include "xfce_map.h"

namespace xfce {

using xdevices::Touchpad;
using xdevices::XTouchpads;

class Operation;

class XfceSettings {
public:
    XfceSettings(const HIDSessionHost &host, std::unique_ptr<XTouchpads> x,
                 std::unique_ptr<XfconfClient> xfconf)
        : host_(host), x_(std::move(x)), xfconf_(std::move(xfconf)) {}

    bool holds(HIDSessionSetting setting);
    HIDStatus apply(const HIDSessionValue *values, size_t count);
    bool read(HIDSessionValue &value);
    PropertyValueRef describe();
    const char *remark();
    HIDStatus watch(int wakeFd, int (*changed)(void *data), void *data);
    // Between these, one operation of the platform's: its checks, writes
    // and reads share one listing of the X server's touchpads.
    void beginOperation();
    void endOperation();

private:
    // The touchpads, one per pointers node: listed once per operation for
    // its checks, writes and reads, afresh outside one.
    std::optional<std::vector<Touchpad>> touchpadsNow();

    // What xfconf holds at `path`: within an operation from one reading of
    // the whole channel that its reads share, outside one asked afresh.
    std::optional<XfconfError> storedNow(const char *channel, const std::string &path,
                                         Stored &stored);

    void applyClickTime(Operation &operation, const Row &row, double seconds);
    void applyToTouchpad(Operation &operation, const Row &row, const Touchpad &touchpad, bool on);
    // The items that make `row` on or off, from those the device has now;
    // false when the method to give back later could not be noted.
    bool wanted(Operation &operation, const Row &row, const Touchpad &touchpad,
                const std::string &path, bool on, const Items &current, Items &items);
    std::optional<Items> noted(const Row &row, const Touchpad &touchpad, const std::string &path);
    void write(Operation &operation, const Row &row, const char *channel, const std::string &path,
               const Stored &stored, const Items &items);

    HIDSessionHost host_;
    std::unique_ptr<XTouchpads> x_;
    std::unique_ptr<XfconfClient> xfconf_;
    bool inOperation_ = false;
    // What this operation listed (nullopt inside: the listing failed).
    std::optional<std::optional<std::vector<Touchpad>>> listed_;
    // What this operation read of each channel, or why it could not.
    struct Channel {
        std::optional<XfconfError> error;
        std::map<std::string, Stored> properties;
    };
    std::map<std::string, Channel> read_;
};

}  // namespace xfce

#endif
