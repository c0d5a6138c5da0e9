/* SPDX-License-Identifier: MIT */
// xfconfd, spoken to over the session bus.
//
// libxfconf's channel setters hand a value to a cache and return TRUE before
// xfconfd has answered; a refusal (a locked property) reaches the program
// only later, as a GLib warning from whatever main loop it runs, while the
// cache goes on showing the refused value. A setting that did not take must
// make its own call fail, so the module speaks xfconfd's D-Bus interface
// (org.xfce.Xfconf, the one libxfconf speaks) itself: every call is waited
// for, with a timeout, on a connection of the module's own.
#ifndef HIDPREFS_SESSIONS_XFCE_XFCONF_CLIENT_H
#define HIDPREFS_SESSIONS_XFCE_XFCONF_CLIENT_H

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "x_touchpads.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace xfce {

using xdevices::Items;
using xdevices::itemsText;

// What xfconf holds at a property.
struct Stored {
    enum class State { Missing, Ints, Other };
    State state = State::Missing;
    bool array = false;  // Ints: an array of ints rather than one int
    Items items;         // Ints
    std::string type;    // Other: what it is instead ("bool", "array of string", ...)
};

struct XfconfError {
    std::string text;
    // xfconfd could not be asked at all (no bus, no xfconfd, no answer in
    // time), as against refusing this one property.
    bool unreachable = false;
};

class XfconfClient {
public:
    // nullptr with the reason in `why` when there is no session bus or
    // xfconfd does not answer on it.
    static std::unique_ptr<XfconfClient> connect(std::string &why);
    ~XfconfClient();
    XfconfClient(const XfconfClient &) = delete;
    XfconfClient &operator=(const XfconfClient &) = delete;

    // One item is written as an int, several as an array of ints: xfsettingsd
    // takes an array only for a device property of as many items.
    std::optional<XfconfError> set(const char *channel, const std::string &property,
                                   const Items &items);
    std::optional<XfconfError> get(const char *channel, const std::string &property,
                                   Stored &stored);
    // Every property of `channel` in one call, by path; a channel xfconfd
    // does not have holds none.
    std::optional<XfconfError> getAll(const char *channel, std::map<std::string, Stored> &all);

    // Whether a change of `property` in `channel` is one to report.
    using Relevant = std::function<bool(std::string_view channel, std::string_view property)>;
    // Blocks, calling changed(data) for each relevant change xfconfd
    // announces and each time `wakeFd` (when >= 0) is readable, until
    // changed() returns non-zero (true) or the connection is lost (false).
    bool watch(const Relevant &relevant, int wakeFd, int (*changed)(void *data), void *data);

private:
    explicit XfconfClient(GDBusConnection *connection) : connection_(connection) {}
    GVariant *call(const char *method, GVariant *parameters, const char *replyType,
                   std::optional<XfconfError> &error, bool *missing = nullptr);
    GDBusConnection *connection_;
};

}  // namespace xfce

#endif
