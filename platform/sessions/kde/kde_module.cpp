// SPDX-License-Identifier: MIT
// The Plasma session module's table: KWin live over D-Bus where it runs,
// kcminputrc and kdeglobals always.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "guarded.h"
#include "session_open.h"
#include "kde_context.h"
#include "kde_map.h"

namespace kde {

// Gives the host a constant table of functions that open a Context for the kde session and then
// work on it through an opaque pointer. Between begin and end the Context carries one Look, which
// holds, read and describe share so that KWin's devices and an opened file are fetched once;
// outside that span each call starts from an empty Look. The work of apply, read, describe and
// watch is left to applyValues, readValue, describeSession and watchSession.
void Context::say(const std::string &line) const {
    if (host && host->say) host->say(host->context, line.c_str());
}

namespace {

bool versionSaysPlasma6() {
    // atoi gives 0 for text that is no number, so an unset or unreadable version says false here
    // and leaves the question to the devices.
    const char *version = std::getenv("KDE_SESSION_VERSION");
    return version && std::atoi(version) >= 6;
}

}  // namespace

// The version is tested first, so a session that says 6 or more never fetches the device list for
// this.
bool Context::plasma6(Look &look) { return versionSaysPlasma6() || plasma6(devices(look)); }

std::vector<Device> &Context::devices(Look &look) {
    // Fetched on first use and then kept, even when the list is empty, so later steps with the
    // same Look see the same devices. The reference returned is good only as long as that Look.
    if (!look.devices) look.devices = bus.devices(nullptr);
    return *look.devices;
}

const ConfigFile *Context::file(Look &look, const char *name) {
    // The first request for a name makes an empty slot. A refused file leaves it empty, so the
    // next request tries again; the pointer returned belongs to the Look.
    std::unique_ptr<ConfigFile> &file = look.files[name];
    std::string why;
    if (!file) file = ConfigFile::open(name, &why);
    return file.get();
}

bool Context::plasma6(const std::vector<Device> &devices) const {
    if (versionSaysPlasma6()) return true;
    const Row *offWithMouse = rowFor(HIDSessionOffWithMouse);
    for (const Device &device : devices) {
        // Having the property is what counts, not its value: a device that reports 0 still proves
        // Plasma 6.
        if (device.number(offWithMouse->property)) return true;
    }
    return false;
}

const GroupPath &defaultsGroup() {
    static const GroupPath group{"Libinput", "Defaults", "Touchpad"};
    return group;
}

GroupPath deviceGroup(const Device &device) {
    // The ids become decimal text: vendor 0x04f3 gives the group part "1267".
    return {"Libinput", std::to_string(device.vendor), std::to_string(device.product), device.name};
}

namespace {

using sdk::guarded;
using sdk::hostFits;
using sdk::tellWhyNotOpened;

constexpr const char *kSessions[] = {"kde", nullptr};

void *openModule(const char *session, const HIDSessionHost *host, char *why, size_t whySize) {
    return guarded<void *>(nullptr, [&]() -> void * {
        if (!session || std::strcmp(session, "kde") != 0) {
            tellWhyNotOpened(why, whySize, "the KDE Plasma module serves the kde session only");
            return nullptr;
        }
        if (!hostFits(host)) {
            tellWhyNotOpened(why, whySize, "the platform offers the KDE Plasma module too little");
            return nullptr;
        }
        // Without a session bus the files still hold the settings; KWin and
        // the programs read them when they next start.
        auto *context = new Context;
        // Only the pointer is kept, so the host's table must outlive the Context; say() reads it
        // at each call.
        context->host = host;
        return context;
    });
}

void closeModule(void *context) { delete static_cast<Context *>(context); }

bool holds(void *opaque, HIDSessionSetting setting) {
    return guarded(false, [&] {
        auto *context = static_cast<Context *>(opaque);
        // The click time has no row in the mapping table, so it must be answered before rowFor,
        // whose nullptr means the setting is not held.
        if (setting == HIDSessionClickTime) return true;
        const Row *row = rowFor(setting);
        if (!row) return false;
        // Only a Plasma 6 setting depends on the running session; the others are answered without
        // looking at the bus.
        if (!row->plasma6Only) return true;
        Look fresh;
        return context->plasma6(context->operation ? *context->operation : fresh);
    });
}

HIDStatus apply(void *opaque, const HIDSessionValue *values, size_t count) {
    return guarded(HID_STATUS_ERROR,
                   [&] { return applyValues(*static_cast<Context *>(opaque), values, count); });
}

bool read(void *opaque, HIDSessionValue *value) {
    return guarded(false,
                   [&] {
                       auto *context = static_cast<Context *>(opaque);
                       Look fresh;
                       return value &&
                              readValue(*context, context->operation ? *context->operation : fresh,
                                        value);
                   });
}

PropertyValueRef describe(void *opaque) {
    return guarded<PropertyValueRef>(
        nullptr, [&] {
            auto *context = static_cast<Context *>(opaque);
            Look fresh;
            return describeSession(*context, context->operation ? *context->operation : fresh);
        });
}

const char *remark(void *opaque) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        auto *context = static_cast<Context *>(opaque);
        // Outside a Wayland session KWin holds no devices to ask about, and
        // the bus is not reached for this alone: what a write found is told.
        if (!waylandSession()) {
            // A bus nobody has tried yet counts as reachable here; only a try that failed falls
            // through to the last text.
            if (!context->bus.tried() || context->bus.connected()) {
                return "kcminputrc and kdeglobals keep the settings; KWin and the Qt programs "
                       "re-read them when told of a change";
            }
        } else if (context->bus.kwinPresent()) {
            // KWin is asked about before the bare connection, since a bus can be there without
            // KWin on it.
            return "KWin applies changes to the touchpads at once and keeps them in kcminputrc";
        } else if (context->bus.connected()) {
            return "KWin is not on the session bus: kcminputrc and kdeglobals keep the settings, "
                   "and KWin applies them when a Wayland session starts";
        }
        return "no session bus: kcminputrc and kdeglobals hold the settings "
               "until a Plasma session starts";
    });
}

void begin(void *opaque) {
    auto *context = static_cast<Context *>(opaque);
    // Replaces a Look left from before, so the operation starts with nothing fetched.
    context->operation.emplace();
}

void end(void *opaque) {
    auto *context = static_cast<Context *>(opaque);
    // Drops the devices and files with the Look; references and pointers taken from it end here,
    // and the next operation reads anew.
    context->operation.reset();
}

HIDStatus watch(void *opaque, int wakeFd, int (*changed)(void *data), void *data) {
    return guarded(HID_STATUS_ERROR, [&] {
        // Refused here because watchSession calls it without a check of its own.
        if (!changed) return HID_STATUS_BAD_ARGUMENT;
        return watchSession(*static_cast<Context *>(opaque), wakeFd, changed, data);
    });
}

// Filled by position, so the entries must stay in the order of HIDSessionModule's fields.
constexpr HIDSessionModule kModule = {
    sizeof(HIDSessionModule),
    HIDPREFS_SESSION_MODULE_VERSION,
    kSessions,
    "KDE Plasma",
    openModule,
    closeModule,
    holds,
    apply,
    read,
    describe,
    remark,
    watch,
    begin,
    end,
    nullptr,  // the desktop keeps its settings itself
};

}  // namespace
}  // namespace kde

// C linkage and default visibility keep this name findable in the built module under exactly this
// spelling.
extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule2(
    void) {
    return &kde::kModule;
}
