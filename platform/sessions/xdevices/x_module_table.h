/* SPDX-License-Identifier: MIT */
// The table an X desktop's session module hands the platform: the platform's
// calls, each kept from letting anything cross the C boundary, on the
// module's own settings class. A module gives the traits
//
//   using Settings = ...;  // holds/apply/read/describe/remark/watch
//   static constexpr const char *kSessions[] = {"name", nullptr};
//   static std::unique_ptr<Settings> open(const HIDSessionHost &host,
//                                         std::string &reason);
//
// where open() says in `reason` why the session cannot be reached; the one
// session it serves also names the module in what it says. The module's own
// entry point returns XModuleTable<Traits>::table().
#ifndef HIDPREFS_SESSIONS_XDEVICES_X_MODULE_TABLE_H
#define HIDPREFS_SESSIONS_XDEVICES_X_MODULE_TABLE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "guarded.h"
#include "session_module.h"
#include "session_open.h"
#include "x_touchpads.h"

static_assert(std::string_view(HIDPREFS_SESSION_MODULE_ENTRY) == "hidprefsSessionModule2",
              "the modules' entry points are named for the interface version");

namespace xdevices {

// open() for the settings that need the X touchpads and nothing more.
template <class Settings>
std::unique_ptr<Settings> openOnTouchpads(const HIDSessionHost &host, std::string &reason) {
    std::unique_ptr<XTouchpads> x = XTouchpads::open(reason);
    return x ? std::make_unique<Settings>(host, std::move(x)) : nullptr;
}

template <class Traits>
class XModuleTable {
public:
    static const HIDSessionModule *table() { return &kModule; }

private:
    using Settings = typename Traits::Settings;

    static Settings *settings(void *context) { return static_cast<Settings *>(context); }

    static void *openSession(const char *session, const HIDSessionHost *host, char *why,
                             size_t whySize) {
        using sdk::tellWhyNotOpened;
        const std::string_view name = Traits::kSessions[0];
        return sdk::guarded<void *>(nullptr, [&]() -> void * {
            if (!session || std::string_view(session) != name) {
                tellWhyNotOpened(why, whySize,
                                 "the " + std::string(name) +
                                     " module does not serve the session " +
                                     (session ? session : "(none)"));
                return nullptr;
            }
            if (!sdk::hostFits(host) || !host->say || !host->readNote || !host->writeNote) {
                tellWhyNotOpened(why, whySize,
                                 "the " + std::string(name) +
                                     " module needs a platform of session interface version " +
                                     std::to_string(HIDPREFS_SESSION_MODULE_VERSION));
                return nullptr;
            }
            std::string reason;
            std::unique_ptr<Settings> opened = Traits::open(*host, reason);
            if (!opened) {
                tellWhyNotOpened(why, whySize, reason);
                return nullptr;
            }
            return opened.release();
        });
    }

    static void closeSession(void *context) { delete settings(context); }

    static bool holds(void *context, HIDSessionSetting setting) {
        return sdk::guarded(false, [&] { return settings(context)->holds(setting); });
    }

    static HIDStatus apply(void *context, const HIDSessionValue *values, size_t count) {
        if (count && !values) return HID_STATUS_BAD_ARGUMENT;
        return sdk::guarded(HID_STATUS_ERROR,
                                   [&] { return settings(context)->apply(values, count); });
    }

    static bool read(void *context, HIDSessionValue *value) {
        return value && sdk::guarded(false, [&] { return settings(context)->read(*value); });
    }

    static PropertyValueRef describe(void *context) {
        return sdk::guarded<PropertyValueRef>(nullptr,
                                                     [&] { return settings(context)->describe(); });
    }

    static const char *remark(void *context) {
        return sdk::guarded<const char *>(nullptr,
                                                 [&] { return settings(context)->remark(); });
    }

    static HIDStatus watch(void *context, int wakeFd, int (*changed)(void *data), void *data) {
        if (!changed) return HID_STATUS_BAD_ARGUMENT;
        return sdk::guarded(
            HID_STATUS_ERROR, [&] { return settings(context)->watch(wakeFd, changed, data); });
    }

    // A session whose settings keep what one operation looked up offers
    // begin and end; the others leave them out.
    static constexpr bool kOperations = requires(Settings &s) {
        s.beginOperation();
        s.endOperation();
    };
    static void begin(void *context) {
        if constexpr (kOperations) settings(context)->beginOperation();
    }
    static void end(void *context) {
        if constexpr (kOperations) settings(context)->endOperation();
    }

    static HIDStatus watchLoss(void *context, int wakeFd, int goneSeconds,
                               int (*lost)(HIDSessionLoss what, void *data), void *data) {
        if (!lost) return HID_STATUS_BAD_ARGUMENT;
        return sdk::guarded(HID_STATUS_ERROR, [&] {
            return Traits::watchLoss(settings(context)->host(), wakeFd, goneSeconds, lost, data);
        });
    }

    // Only a session that keeps nothing of the devices' settings itself
    // names a watch for their loss (Traits::watchLoss); a desktop that
    // applies its own settings to each device that comes has none.
    static constexpr auto lossWatch() {
        if constexpr (requires { Traits::watchLoss; })
            return &XModuleTable::watchLoss;
        else
            return static_cast<decltype(&XModuleTable::watchLoss)>(nullptr);
    }

    static constexpr HIDSessionModule kModule = {
        sizeof(HIDSessionModule),
        HIDPREFS_SESSION_MODULE_VERSION,
        Traits::kSessions,
        nullptr,  // label: each line names the X server, the touchpad or the file
        openSession,
        closeSession,
        holds,
        apply,
        read,
        describe,
        remark,
        watch,
        kOperations ? begin : nullptr,
        kOperations ? end : nullptr,
        lossWatch(),
    };
};

}  // namespace xdevices

#endif
