/* SPDX-License-Identifier: MIT */
// One GSettings desktop opened for the session backend: the writer and the
// reader that every desktop's mapping table goes through.
#ifndef HIDPREFS_SESSIONS_GSETTINGS_DESKTOP_H
#define HIDPREFS_SESSIONS_GSETTINGS_DESKTOP_H

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "session_module.h"
#include "gsettings_map.h"
#include "shared_bus.h"

namespace gsettings {

struct SchemaUnref {
    void operator()(GSettingsSchema *schema) const { g_settings_schema_unref(schema); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant *value) const { g_variant_unref(value); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;  // a sunk reference
using BusPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

class Desktop {
public:
    // The desktop of `map` when its schemas are installed; nullptr otherwise,
    // with the reason in `why`. GLib aborts the process on a schema it does
    // not know, so nothing is opened before the schema source has it.
    static std::unique_ptr<Desktop> open(const DesktopMap &map, const HIDSessionHost &host,
                                         std::string &why);

    // Whether the installed schema has the key that holds `setting`, of the
    // type the row writes.
    bool holds(HIDSessionSetting setting) const;

    HIDStatus apply(const HIDSessionValue *values, size_t count);
    bool read(HIDSessionValue &value);
    PropertyValueRef describe();
    HIDStatus watch(int wakeFd, int (*changed)(void *data), void *data);

private:
    Desktop(const DesktopMap &map, const HIDSessionHost &host) : map_(map), host_(host) {}

    const Row *rowFor(HIDSessionSetting setting) const;
    SettingsPtr settingsOf(Schema schema) const;
    // "the gnome setting org.gnome.desktop.peripherals.touchpad tap-to-click"
    std::string settingName(const Row &row) const;
    void say(const std::string &line) const;
    // Why dconf cannot write through the session bus now, or nothing when
    // it can (or the settings backend is not dconf). Asked before any
    // GSettings object is made; see the definition.
    struct BusMissing {
        std::string why;
        bool none;  // no session bus at all, as against one that does not answer
    };
    std::optional<BusMissing> reachBus();
    // The value `value` sets on the row's key, given what the key holds now
    // (`current`); nullptr (said) when it cannot be set.
    VariantPtr target(const Row &row, GVariant *current, const HIDSessionValue &value);
    // What the row's key holds, as GSettings would read it, and whether it
    // may be written, asked of the settings backend without a GSettings
    // object (see the definition); nullptr when it cannot be read.
    VariantPtr valueOf(const Row &row);
    bool writable(const Row &row);
    GSettingsBackend *backend();
    // The key's path in the settings backend; none for a relocatable schema.
    std::optional<std::string> pathOf(const Row &row) const;

    const DesktopMap &map_;
    const HIDSessionHost &host_;
    SchemaPtr schemas_[2];
    bool held_[HIDSessionSettingCount] = {};
    // GIO's shared connection, which dconf writes through, once reached.
    SharedBus sharedBus_;
    BusPtr bus_;
    // The settings backend, which reads answer from.
    std::unique_ptr<GSettingsBackend, ObjectUnref> backend_;
    // A bus that did not answer is not asked again until then: every read
    // of an operation would wait as long.
    std::chrono::steady_clock::time_point quietUntil_{};
    BusMissing lastMissing_{};
    // dconf's wait for writes that outlived the bound, until it ends.
    struct SyncWait;
    std::shared_ptr<SyncWait> unconfirmed_;
};

}  // namespace gsettings

#endif
