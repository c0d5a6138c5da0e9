// The desktop event-system backend: everything the local backend keeps, and
// in addition the settings that have a desktop equivalent written to the
// desktop's own input settings (GSettings), where the compositor applies
// them to the devices.
//
// desktop.cpp is the operations table, desktop_map.cpp says which property
// becomes which desktop key, desktop_settings.cpp reads and writes GSettings.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_DESKTOP_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_DESKTOP_H

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hidprefs/platform/event_system.h>

namespace hidbackend {

const HIDEventSystemBackend *desktopBackend();

namespace desktop {

// The desktop schemas the backend writes to.
enum class Schema { Touchpad, Mouse };
inline constexpr char kTouchpadSchema[] = "org.gnome.desktop.peripherals.touchpad";
inline constexpr char kMouseSchema[] = "org.gnome.desktop.peripherals.mouse";
const char *schemaId(Schema schema);

// The click-method nicks the backend writes.
inline constexpr char kClickMethodKey[] = "click-method";
inline constexpr char kFingers[] = "fingers";
inline constexpr char kDefault[] = "default";

// One desktop key to set.
struct Change {
    enum class Kind {
        Boolean,       // a "b" key: `on`
        Nick,          // an enum (or "s") key: `nick`
        Milliseconds,  // an "i" key: `seconds` in whole milliseconds, clamped to the key's range
        RightClick,    // click-method: fingers when `on`, else what it was before (see desktop.cpp)
    };
    Schema schema = Schema::Touchpad;
    const char *key = nullptr;
    Kind kind = Kind::Boolean;
    bool on = false;
    std::string nick;
    double seconds = 0.0;
};

// --- desktop_map.cpp: what has a desktop equivalent -----------------------

// The change a driver property of the trackpad service makes, or none when
// the property has no desktop key (or its value is not a number).
std::optional<Change> changeForProperty(std::string_view key, PropertyValueRef value);

// The change a double-click time makes; none for NaN, which no whole number
// of milliseconds stands for.
std::optional<Change> changeForClickTime(double seconds);

// Every desktop key the backend may write, for describing them.
struct MappedKey {
    Schema schema;
    const char *key;
};
const std::vector<MappedKey> &mappedKeys();

// --- desktop_settings.cpp: GSettings -----------------------------------------

// Whether both schemas are installed. Says once per process which one is
// missing; GLib would abort the process on an unknown schema, so nothing is
// opened without this.
bool schemasInstalled();

// Exclusive use of GSettings for the calling thread while it lives: GSettings
// objects and the settings backend behind them are used by one thread at a
// time. An operation holds it from its local change to its desktop change,
// so that the threads of a process leave both agreeing. The same thread may
// come back in: applying a change runs this process's own change handlers of
// those settings, which may call the event system again.
class Session {
public:
    Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The text of a string (or enum) key; none when the schema or the key is
    // missing or is not a string.
    std::optional<std::string> readString(Schema schema, const char *key);

    // The value of a key as text ("true", "400", "fingers"); none when the
    // schema or key is missing.
    std::optional<std::string> describe(Schema schema, const char *key);

    // Sets `changes` (none of kind RightClick) as one change per schema
    // (delayed, then applied) and waits until the settings backend has them.
    // Keys missing from the installed schema, or of another type, are left
    // alone and said once. HID_STATUS_ERROR when a key is not writable (a
    // locked-down desktop); the other keys are still set.
    HIDStatus apply(const std::vector<Change> &changes);

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace desktop
}  // namespace hidbackend

#endif
