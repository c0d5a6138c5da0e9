// The desktop's input settings through GSettings.
//
// GLib aborts the process on an unknown schema or key, so every schema is
// looked up in the schema source and every key checked against it before a
// settings object is made or a key read or written. A value is checked
// against the key's range before it is set: a number is clamped into it, an
// enum value the key does not know is not set.
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include <hidprefs/platform/console_log.h>

#include "backends/desktop.h"

namespace hidbackend::desktop {
namespace {

// GSettings objects and the settings backend behind them are used by one
// thread at a time (see Session).
std::recursive_mutex settingsMutex;

const PropertyConstantString kLineFormat = PROPERTY_CONSTANT_STRING_INIT("%s");

// What the user can act on (a missing schema, a key of another version, a
// locked key) is said once per process: every later call would only repeat it.
void sayOnce(const std::string &message) {
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard lock(mutex);
        if (!said.insert(message).second) return;
    }
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kLineFormat), message.c_str());
}

struct SchemaUnref {
    void operator()(GSettingsSchema *schema) const { g_settings_schema_unref(schema); }
};
struct KeyUnref {
    void operator()(GSettingsSchemaKey *key) const { g_settings_schema_key_unref(key); }
};
struct ObjectUnref {
    void operator()(GSettings *settings) const { g_object_unref(settings); }
};
struct VariantUnref {
    void operator()(GVariant *value) const { g_variant_unref(value); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using KeyPtr = std::unique_ptr<GSettingsSchemaKey, KeyUnref>;
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;
// Holds a sunk (never floating) reference.
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

VariantPtr sunk(GVariant *value) { return VariantPtr(g_variant_ref_sink(value)); }

// The installed schema, or null; needs no settings object, so it cannot abort.
SchemaPtr lookup(Schema schema) {
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();  // lent; null: none
    if (!source) return nullptr;
    return SchemaPtr(g_settings_schema_source_lookup(source, schemaId(schema), TRUE));
}

// Whether both schemas are installed; says once which are not.
bool allSchemasInstalled() {
    std::string names;
    int missing = 0;
    for (Schema schema : {Schema::Touchpad, Schema::Mouse}) {
        if (lookup(schema)) continue;
        names += (missing++ ? " and " : "") + std::string(schemaId(schema));
    }
    if (missing == 0) return true;
    sayOnce(std::string("hidprefs: the desktop event system needs the GSettings schema") +
            (missing == 1 ? " " : "s ") + names + " (package gsettings-desktop-schemas), which " +
            (missing == 1 ? "is" : "are") + " not installed");
    return false;
}

// The key `name` of `schema` when the installed schema has it with the type
// `type` (null: any type), else null, said once.
KeyPtr keyOf(GSettingsSchema *schema, Schema which, const char *name, const char *type) {
    if (!g_settings_schema_has_key(schema, name)) {
        sayOnce(std::string("hidprefs: the installed schema ") + schemaId(which) + " has no key " +
                name + "; the desktop event system leaves it alone");
        return nullptr;
    }
    KeyPtr key(g_settings_schema_get_key(schema, name));
    if (type && !g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()),
                                      G_VARIANT_TYPE(type))) {
        sayOnce(std::string("hidprefs: the key ") + name + " of the installed schema " +
                schemaId(which) + " is not of type " + type +
                "; the desktop event system leaves it alone");
        return nullptr;
    }
    return key;
}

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

// Seconds as whole milliseconds within [low, high]; never NaN here.
int32_t milliseconds(double seconds, std::pair<int32_t, int32_t> bounds) {
    double rounded = std::round(seconds * 1000.0);
    if (rounded <= bounds.first) return bounds.first;
    if (rounded >= bounds.second) return bounds.second;
    return static_cast<int32_t>(rounded);
}

const char *typeOf(Change::Kind kind) {
    switch (kind) {
    case Change::Kind::Boolean: return "b";
    case Change::Kind::Nick: return "s";
    case Change::Kind::Milliseconds: return "i";
    case Change::Kind::RightClick: break;
    }
    return nullptr;
}

// The value `change` sets on `key`, or null when the key cannot take it.
VariantPtr valueFor(const Change &change, GSettingsSchemaKey *key) {
    VariantPtr value;
    switch (change.kind) {
    case Change::Kind::Boolean: value = sunk(g_variant_new_boolean(change.on)); break;
    case Change::Kind::Nick: value = sunk(g_variant_new_string(change.nick.c_str())); break;
    case Change::Kind::Milliseconds:
        value = sunk(g_variant_new_int32(milliseconds(change.seconds, rangeOf(key))));
        break;
    case Change::Kind::RightClick: return nullptr;
    }
    if (!g_settings_schema_key_range_check(key, value.get())) {
        std::unique_ptr<gchar, decltype(&g_free)> text(g_variant_print(value.get(), FALSE), g_free);
        sayOnce(std::string("hidprefs: the key ") + change.key + " of the installed schema " +
                schemaId(change.schema) + " does not accept the value " + text.get() +
                "; the desktop event system leaves it alone");
        return nullptr;
    }
    return value;
}

// Sets the changes for one schema as one change: delayed, then applied.
HIDStatus applyTo(Schema which, const std::vector<const Change *> &changes) {
    SchemaPtr schema = lookup(which);
    if (!schema) {
        allSchemasInstalled();  // says which are missing, once
        return HID_STATUS_SUCCESS;
    }
    SettingsPtr settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    g_settings_delay(settings.get());
    HIDStatus status = HID_STATUS_SUCCESS;
    for (const Change *change : changes) {
        KeyPtr key = keyOf(schema.get(), which, change->key, typeOf(change->kind));
        if (!key) continue;
        VariantPtr value = valueFor(*change, key.get());
        if (!value) continue;
        // A key that already holds this value of the user's is not written
        // again: the typing filter sends six properties, one at a time, that
        // all become this one switch.
        VariantPtr current(g_settings_get_user_value(settings.get(), change->key));
        if (current && g_variant_equal(current.get(), value.get())) continue;
        if (!g_settings_is_writable(settings.get(), change->key)) {
            sayOnce(std::string("hidprefs: the desktop setting ") + schemaId(which) + " " +
                    change->key + " is locked; the desktop event system cannot change it");
            status = HID_STATUS_ERROR;
            continue;
        }
        g_settings_set_value(settings.get(), change->key, value.get());
    }
    if (g_settings_get_has_unapplied(settings.get())) g_settings_apply(settings.get());
    return status;
}

}  // namespace

bool schemasInstalled() {
    Session session;
    return allSchemasInstalled();
}

Session::Session() : lock_(settingsMutex) {}

std::optional<std::string> Session::readString(Schema which, const char *name) {
    SchemaPtr schema = lookup(which);
    if (!schema) {
        allSchemasInstalled();  // says which are missing, once
        return std::nullopt;
    }
    KeyPtr key = keyOf(schema.get(), which, name, "s");
    if (!key) return std::nullopt;
    SettingsPtr settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    VariantPtr value(g_settings_get_value(settings.get(), name));
    return std::string(g_variant_get_string(value.get(), nullptr));
}

std::optional<std::string> Session::describe(Schema which, const char *name) {
    SchemaPtr schema = lookup(which);
    if (!schema || !g_settings_schema_has_key(schema.get(), name)) return std::nullopt;
    SettingsPtr settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    VariantPtr value(g_settings_get_value(settings.get(), name));
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
        return std::string(g_variant_get_string(value.get(), nullptr));
    std::unique_ptr<gchar, decltype(&g_free)> text(g_variant_print(value.get(), FALSE), g_free);
    return std::string(text.get());
}

HIDStatus Session::apply(const std::vector<Change> &changes) {
    HIDStatus status = HID_STATUS_SUCCESS;
    bool applied = false;
    for (Schema which : {Schema::Touchpad, Schema::Mouse}) {
        std::vector<const Change *> mine;
        for (const Change &change : changes)
            if (change.schema == which) mine.push_back(&change);
        if (mine.empty()) continue;
        applied = true;
        if (applyTo(which, mine) != HID_STATUS_SUCCESS) status = HID_STATUS_ERROR;
    }
    // Written through to the settings backend (the file, or the desktop's
    // settings service) before the operation returns, as the local state is.
    if (applied) g_settings_sync();
    return status;
}

}  // namespace hidbackend::desktop
