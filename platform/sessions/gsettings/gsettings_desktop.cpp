// SPDX-License-Identifier: MIT
// The GSettings writer and reader.
//
// A key is written only when the installed schema has it with the type its
// row writes (holds() says which), the value is in the key's range, and the
// key is writable (a dconf lock makes it not). Writes go out as one change
// per schema, then g_settings_sync() waits for the settings backend; every
// key is read back after that, because dconf drops a write it cannot commit
// with only a GLib warning. With dconf, writing needs the session bus: when
// there is none, or it does not answer within the modules' bound, nothing is
// written and the keys are refused, said once.
//
// GSettings and dconf have no timeouts of their own: dconf's worker thread
// reaches the bus with g_bus_get_sync, which waits for ever on a bus daemon
// that is stopped, and g_settings_sync() waits for dconf's service as long
// as GDBus's default call timeout (25 s). So before any GSettings object
// exists, GIO's shared connection, which dconf uses too, is reached within
// the bound (shared_bus.h) and its exit-on-close turned off, since GIO makes
// it end the process with SIGTERM when the bus goes away. The wait for
// dconf's writes runs on a thread of its own while the call waits for it
// within the bound; a wait that outlives the bound is left to end on its
// own, which it does when dconf's own call times out or the bus closes.
//
// Reads make no GSettings object: one subscribes to its keys' changes,
// which with dconf sends a match rule over the bus and so connects to it.
// A read asks the settings backend for the key as GSettings does (the
// backend's value when it is of the key's type and in its range, else the
// schema's default); dconf answers from its database file, with no bus.
#include "gsettings_desktop.h"

// For telling dconf's settings backend from the others.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <hidprefs/platform/property_value.h>

#include "session_timeout.h"
#include "shared_bus.h"

namespace gsettings {
namespace {

constexpr char kFingers[] = "fingers";
constexpr char kDefaultMethod[] = "default";
constexpr char kOffWithMouse[] = "disabled-on-external-mouse";
constexpr char kEnabled[] = "enabled";
// The button a two-finger click makes when it is the secondary click.
constexpr int32_t kSecondaryButton = 3;
// The note that keeps the click method finger clicking replaced.
constexpr char kMethodBefore[] = "click-method before secondary click";

VariantPtr sunk(GVariant *value) { return VariantPtr(g_variant_ref_sink(value)); }

std::string text(GVariant *value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return g_variant_get_string(value, nullptr);
    gchar *printed = g_variant_print(value, FALSE);
    std::string result = printed;
    g_free(printed);
    return result;
}

SchemaPtr lookup(const char *id) {
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();  // lent; null: none
    if (!source) return nullptr;
    return SchemaPtr(g_settings_schema_source_lookup(source, id, TRUE));
}

struct KeyUnref {
    void operator()(GSettingsSchemaKey *key) const { g_settings_schema_key_unref(key); }
};
using KeyPtr = std::unique_ptr<GSettingsSchemaKey, KeyUnref>;

// Whether settings are written through dconf's service on the session bus.
bool writesThroughTheBus() {
    GSettingsBackend *backend = g_settings_backend_get_default();
    bool dconf = std::strcmp(G_OBJECT_TYPE_NAME(backend), "DConfSettingsBackend") == 0;
    g_object_unref(backend);
    return dconf;
}

}  // namespace

// The settings backend committing what was written, on a thread of its own.
struct Desktop::SyncWait {
    std::mutex lock;
    std::condition_variable done;
    bool synced = false;

    static std::shared_ptr<SyncWait> start() {
        auto wait = std::make_shared<SyncWait>();
        std::thread([wait] {
            g_settings_sync();
            std::lock_guard<std::mutex> hold(wait->lock);
            wait->synced = true;
            wait->done.notify_all();
        }).detach();
        return wait;
    }
    // Whether the backend has committed, waiting up to `bound` for it.
    bool finished(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> hold(lock);
        return done.wait_for(hold, bound, [&] { return synced; });
    }
};

namespace {

// The smallest and largest value of an "i" key: its declared range, else
// every 32-bit number.
std::pair<int32_t, int32_t> rangeOf(GSettingsSchemaKey *key) {
    std::pair<int32_t, int32_t> bounds{std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()};
    VariantPtr range(g_settings_schema_key_get_range(key));
    const char *kind = nullptr;
    GVariant *detail = nullptr;
    g_variant_get(range.get(), "(&sv)", &kind, &detail);
    VariantPtr owned(detail);
    if (std::strcmp(kind, "range") == 0 && g_variant_is_of_type(detail, G_VARIANT_TYPE("(ii)")))
        g_variant_get(detail, "(ii)", &bounds.first, &bounds.second);
    return bounds;
}

// Seconds (finite, above 0) as whole milliseconds within the key's range and
// never below 1: a time of 0 ms would mean no double click at all.
int32_t milliseconds(double seconds, std::pair<int32_t, int32_t> bounds) {
    double rounded = std::round(seconds * 1000.0);
    double low = std::max<double>(bounds.first, 1.0);
    if (rounded <= low) return static_cast<int32_t>(low);
    if (rounded >= bounds.second) return bounds.second;
    return static_cast<int32_t>(rounded);
}

}  // namespace

std::unique_ptr<Desktop> Desktop::open(const DesktopMap &map, const HIDSessionHost &host,
                                       std::string &why) {
    std::unique_ptr<Desktop> desktop(new Desktop(map, host));
    std::string missing;
    int missingCount = 0;
    for (Schema schema : kSchemas) {
        const char *id = map.schemas[int(schema)];
        desktop->schemas_[int(schema)] = lookup(id);
        if (!desktop->schemas_[int(schema)])
            missing += (missingCount++ ? " and " : "") + std::string(id);
    }
    if (missingCount > 0) {
        why = std::string("the GSettings schema") + (missingCount == 1 ? " " : "s ") + missing +
              (missingCount == 1 ? " is" : " are") + " not installed (package " + map.package +
              ")";
        return nullptr;
    }
    for (size_t i = 0; i < map.rowCount; ++i) {
        const Row &row = map.rows[i];
        GSettingsSchema *schema = desktop->schemas_[int(row.schema)].get();
        bool fits = g_settings_schema_has_key(schema, row.key);
        if (fits) {
            KeyPtr key(g_settings_schema_get_key(schema, row.key));
            fits = g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()),
                                        G_VARIANT_TYPE(typeOf(row.kind)));
        }
        if (fits) {
            desktop->held_[row.setting] = true;
        } else {
            desktop->say("the installed schema " +
                         std::string(map.schemas[int(row.schema)]) + " has no key " + row.key +
                         " of type " + typeOf(row.kind) +
                         "; what it would hold is kept by hidprefs only");
        }
    }
    return desktop;
}

const Row *Desktop::rowFor(HIDSessionSetting setting) const {
    for (size_t i = 0; i < map_.rowCount; ++i)
        if (map_.rows[i].setting == setting) return &map_.rows[i];
    return nullptr;
}

bool Desktop::holds(HIDSessionSetting setting) const {
    return setting >= 0 && setting < HIDSessionSettingCount && held_[setting];
}

SettingsPtr Desktop::settingsOf(Schema schema) const {
    return SettingsPtr(g_settings_new_full(schemas_[int(schema)].get(), nullptr, nullptr));
}

std::string Desktop::settingName(const Row &row) const {
    return std::string("the ") + map_.session + " setting " + map_.schemas[int(row.schema)] + " " +
           row.key;
}

void Desktop::say(const std::string &line) const { host_.say(host_.context, line.c_str()); }

std::optional<Desktop::BusMissing> Desktop::reachBus() {
    if (!writesThroughTheBus()) return std::nullopt;
    if (bus_ && !g_dbus_connection_is_closed(bus_.get())) return std::nullopt;
    bus_.reset();
    auto now = std::chrono::steady_clock::now();
    if (now < quietUntil_) return lastMissing_;
    std::string why;
    bool late = false;
    if (GDBusConnection *shared = sharedBus_.reach(why, late)) {
        bus_.reset(shared);
        return std::nullopt;
    }
    lastMissing_ = {why, !late};
    quietUntil_ = std::chrono::steady_clock::now() + sdk::kSessionTimeout;
    return lastMissing_;
}

VariantPtr Desktop::target(const Row &row, GVariant *current, const HIDSessionValue &value) {
    VariantPtr wanted;
    switch (row.kind) {
    case Kind::Switch: wanted = sunk(g_variant_new_boolean(value.on)); break;
    case Kind::SendEvents:
        wanted = sunk(g_variant_new_string(value.on ? kOffWithMouse : kEnabled));
        break;
    case Kind::FingerButton: {
        int32_t button = g_variant_get_int32(current);
        wanted =
            sunk(g_variant_new_int32(value.on ? (button != 0 ? button : kSecondaryButton) : 0));
        break;
    }
    case Kind::Milliseconds: {
        KeyPtr key(g_settings_schema_get_key(schemas_[int(row.schema)].get(), row.key));
        wanted = sunk(g_variant_new_int32(milliseconds(value.seconds, rangeOf(key.get()))));
        break;
    }
    case Kind::ClickMethod: {
        std::string method = g_variant_get_string(current, nullptr);
        if (value.on) {
            // What finger clicking replaces is kept, for turning it off again;
            // when it cannot be kept the key is left as it is, or the user's
            // own method would be lost for good.
            if (method != kFingers && host_.writeNote(map_.session, kMethodBefore,
                                                      method.c_str()) != HID_STATUS_SUCCESS) {
                say(settingName(row) +
                    " is left alone: the click method it holds could not be kept for later");
                return nullptr;
            }
            method = kFingers;
        } else {
            // Off puts back what finger clicking replaced; a method the user
            // chose since is already not finger clicking and stays.
            char before[64];
            if (method == kFingers)
                method = host_.readNote(map_.session, kMethodBefore, before, sizeof before)
                             ? before
                             : kDefaultMethod;
            host_.writeNote(map_.session, kMethodBefore, nullptr);
        }
        wanted = sunk(g_variant_new_string(method.c_str()));
        break;
    }
    }
    KeyPtr key(g_settings_schema_get_key(schemas_[int(row.schema)].get(), row.key));
    if (!g_settings_schema_key_range_check(key.get(), wanted.get())) {
        say(settingName(row) + " does not accept the value " + text(wanted.get()) +
            "; it is left alone");
        return nullptr;
    }
    return wanted;
}

HIDStatus Desktop::apply(const HIDSessionValue *values, size_t count) {
    struct Write {
        const Row *row;
        VariantPtr value;
    };
    HIDStatus status = HID_STATUS_SUCCESS;
    std::vector<Write> writes;
    for (size_t i = 0; i < count; ++i) {
        const Row *row = rowFor(values[i].setting);
        if (!row || !holds(row->setting)) continue;
        VariantPtr current = valueOf(*row);
        VariantPtr wanted = current ? target(*row, current.get(), values[i]) : nullptr;
        if (!wanted) {
            status = HID_STATUS_ERROR;
            continue;
        }
        // A key that holds the value already is not written again: the
        // typing filter sends six properties that all become one switch.
        if (g_variant_equal(current.get(), wanted.get())) continue;
        if (!writable(*row)) {
            say(settingName(row[0]) +
                " is locked (not writable); the setting is refused");
            status = HID_STATUS_ERROR;
            continue;
        }
        writes.push_back({row, std::move(wanted)});
    }
    if (writes.empty()) return status;
    // One line for the call when the keys cannot be written or confirmed:
    // the reason is the same for every key.
    std::string keys;
    for (const Write &write : writes)
        keys += (keys.empty() ? "" : ", ") + std::string(map_.schemas[int(write.row->schema)]) +
                " " + write.row->key;
    const bool one = writes.size() == 1;
    const std::string refused = one ? "; the setting is refused" : "; the settings are refused";
    const std::string named =
        std::string("the ") + map_.session + (one ? " setting " : " settings ") + keys;
    // Only a write needs the bus, and it is reached before any GSettings
    // object exists (see the top of the file).
    std::optional<BusMissing> missing = reachBus();
    if (missing) {
        say(named + (one ? " was" : " were") + " not written: " +
            (missing->none ? "there is no session bus to reach the desktop's settings (" +
                                 missing->why + ")"
                           : missing->why) +
            refused);
        return HID_STATUS_ERROR;
    }
    SettingsPtr settings[2];
    for (const Write &write : writes) {
        SettingsPtr &of = settings[int(write.row->schema)];
        if (!of) {
            of = settingsOf(write.row->schema);
            g_settings_delay(of.get());  // one change per schema
        }
        g_settings_set_value(of.get(), write.row->key, write.value.get());
    }
    for (SettingsPtr &of : settings)
        if (of && g_settings_get_has_unapplied(of.get())) g_settings_apply(of.get());
    std::shared_ptr<SyncWait> wait = SyncWait::start();
    if (!wait->finished(sdk::kSessionTimeout)) {
        // What dconf has not committed reads back as written: nothing is
        // known to be held, and reads answer nothing until it is.
        unconfirmed_ = std::move(wait);
        say(named + (one ? " was" : " were") + " not confirmed: the desktop's settings service "
            "did not answer within " + sdk::sessionTimeoutText() + refused);
        return HID_STATUS_ERROR;
    }
    if (bus_ && g_dbus_connection_is_closed(bus_.get())) {
        // dconf's calls ended with the connection: what was written is not
        // known to be held, whatever reads back now.
        say(named + (one ? " was" : " were") + " not confirmed: the session bus closed before "
            "the desktop's settings service answered" + refused);
        return HID_STATUS_ERROR;
    }
    for (const Write &write : writes) {
        VariantPtr now(
            g_settings_get_value(settings[int(write.row->schema)].get(), write.row->key));
        if (!g_variant_equal(now.get(), write.value.get())) {
            say(settingName(*write.row) +
                " was not written: the desktop's settings store did not keep " +
                text(write.value.get()) + " (it holds " + text(now.get()) +
                "); the setting is refused");
            status = HID_STATUS_ERROR;
        }
    }
    return status;
}

GSettingsBackend *Desktop::backend() {
    if (!backend_) backend_.reset(g_settings_backend_get_default());
    return backend_.get();
}

std::optional<std::string> Desktop::pathOf(const Row &row) const {
    const char *path = g_settings_schema_get_path(schemas_[int(row.schema)].get());
    if (!path) return std::nullopt;  // relocatable: no GSettings object could be made either
    return path + std::string(row.key);
}

bool Desktop::writable(const Row &row) {
    std::optional<std::string> name = pathOf(row);
    return name && G_SETTINGS_BACKEND_GET_CLASS(backend())->get_writable(backend(), name->c_str());
}

VariantPtr Desktop::valueOf(const Row &row) {
    std::optional<std::string> name = pathOf(row);
    if (!name) return nullptr;
    KeyPtr key(g_settings_schema_get_key(schemas_[int(row.schema)].get(), row.key));
    const GVariantType *type = g_settings_schema_key_get_value_type(key.get());
    GVariant *read =
        G_SETTINGS_BACKEND_GET_CLASS(backend())->read(backend(), name->c_str(), type, FALSE);
    VariantPtr held(read ? g_variant_take_ref(read) : nullptr);
    if (held && (!g_variant_is_of_type(held.get(), type) ||
                 !g_settings_schema_key_range_check(key.get(), held.get())))
        held.reset();
    if (!held) held.reset(g_settings_schema_key_get_default_value(key.get()));
    return held;
}

bool Desktop::read(HIDSessionValue &value) {
    const Row *row = rowFor(value.setting);
    if (!row || !holds(row->setting)) return false;
    // Writes dconf has not confirmed read back as written in this process.
    if (unconfirmed_) {
        if (!unconfirmed_->finished(std::chrono::milliseconds(0))) return false;
        unconfirmed_.reset();
    }
    VariantPtr held = valueOf(*row);
    if (!held) return false;
    switch (row->kind) {
    case Kind::Switch: value.on = g_variant_get_boolean(held.get()); break;
    case Kind::ClickMethod:
        value.on = std::strcmp(g_variant_get_string(held.get(), nullptr), kFingers) == 0;
        break;
    case Kind::SendEvents:
        value.on = std::strcmp(g_variant_get_string(held.get(), nullptr), kOffWithMouse) == 0;
        break;
    case Kind::FingerButton: value.on = g_variant_get_int32(held.get()) != 0; break;
    case Kind::Milliseconds: value.seconds = g_variant_get_int32(held.get()) / 1000.0; break;
    }
    return true;
}

namespace {

// Puts `value` (owned, released here) under `key`; false when either is missing.
bool put(PropertyValueRef dict, const char *key, PropertyValueRef value) {
    PropertyValueRef name = createString(key);
    bool ok = name && value;
    if (ok) {
        dictionarySetValue(dict, name, value);
        ok = dictionaryGetValue(dict, name) == value;
    }
    releaseValue(name);
    releaseValue(value);
    return ok;
}

}  // namespace

PropertyValueRef Desktop::describe() {
    PropertyValueRef described = createMutableDictionary(3);
    if (!described) return nullptr;
    bool ok = true;
    for (Schema schema : kSchemas) {
        PropertyValueRef keys = createMutableDictionary(0);
        ok = ok && keys;
        for (size_t i = 0; ok && i < map_.rowCount; ++i) {
            const Row &row = map_.rows[i];
            if (row.schema != schema || !holds(row.setting)) continue;
            VariantPtr held = valueOf(row);
            ok = held && put(keys, row.key, createString(text(held.get()).c_str()));
        }
        ok = put(described, map_.schemas[int(schema)], keys) && ok;
    }
    char before[64];
    if (ok && host_.readNote(map_.session, kMethodBefore, before, sizeof before))
        ok = put(described, kMethodBefore, createString(before));
    if (!ok) {
        releaseValue(described);
        return nullptr;
    }
    return described;
}

}  // namespace gsettings
