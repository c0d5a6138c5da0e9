// SPDX-License-Identifier: MIT
// KWin over GDBus. Every call is synchronous with a timeout and never starts
// a service: a KWin that is not running is an X11 session or no session.
#include "kwin_bus.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <memory>

#include "session_timeout.h"
#include "session_bus.h"

namespace kde {
namespace {

// Lists KWin's input devices over D-Bus, reads and sets their boolean properties, and broadcasts
// that the mouse settings changed. devices() starts an operation by marking KWin as answering,
// then fetches the device names and each device's properties. setBool() and getBool() go by the
// same mark, so after a timeout they fail at once until the next listing. Requests to KWin go
// through call(), which clears the mark on a timeout and returns owned replies. They share one
// connection, opened once by connected(), which has to run before connection_ is used.
constexpr char kKWinService[] = "org.kde.KWin";
constexpr char kManagerPath[] = "/org/kde/KWin/InputDevice";
constexpr char kManagerInterface[] = "org.kde.KWin.InputDeviceManager";
constexpr char kDeviceInterface[] = "org.kde.KWin.InputDevice";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr int kTimeoutMs = sdk::kSessionTimeoutMs;

// KGlobalSettings' change types and setting categories.
constexpr int32_t kSettingsChanged = 3;
constexpr int32_t kMouseSettings = 0;

// unique_ptr skips its deleter for a null pointer, so an Error made from a call that succeeded is
// harmless.
struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct VariantUnref {
    void operator()(GVariant *variant) const { g_variant_unref(variant); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Accepts null, so a failure that left no GError still gives a printable reason.
std::string message(GError *error) {
    return error && error->message ? error->message : "unknown error";
}

std::string noAnswer() { return "KWin did not answer within " + sdk::sessionTimeoutText(); }

std::string devicePath(const std::string &sysName) {
    return std::string(kManagerPath) + "/" + sysName;
}

// A method call to KWin. Once one call has gone unanswered, the others of
// the operation are not made (`answering` false): each would only wait out
// its own timeout.
Variant call(GDBusConnection *connection, std::atomic<bool> &answering, const char *path,
             const char *interface, const char *method, GVariant *parameters,
             const char *replyType, std::string *error) {
    if (!answering) {
        // The parameters are floating: taken here so that they are released.
        g_variant_unref(g_variant_ref_sink(parameters));
        if (error) *error = noAnswer();
        return nullptr;
    }
    // GDBus takes over the floating parameters here, so neither path through this function leaves
    // them to the caller. A reply of another type than replyType arrives as an error, which lets
    // callers unpack a non-null reply without checking its outer shape.
    GError *failure = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(
        connection, kKWinService, path, interface, method, parameters, G_VARIANT_TYPE(replyType),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &failure);
    Error owned(failure);
    // Only a timeout clears the mark. Any other error, such as an unknown object, is still an
    // answer, and later calls go ahead.
    if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        answering = false;
        if (error) *error = noAnswer();
    } else if (!reply && error) {
        *error = message(failure);
    }
    return Variant(reply);
}

Device deviceFrom(const std::string &sysName, GVariant *properties) {
    Device device;
    device.sysName = sysName;
    GVariantIter iter;
    const char *key = nullptr;
    GVariant *value = nullptr;
    g_variant_iter_init(&iter, properties);
    // The loop frees the previous value at each step and the key is borrowed from the dictionary,
    // so neither may be kept past its turn. Leaving the loop early would leak the current value.
    while (g_variant_iter_loop(&iter, "{&sv}", &key, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            device.numbers[key] = g_variant_get_boolean(value) ? 1 : 0;
        } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
            device.numbers[key] = g_variant_get_int32(value);
        } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
            // An int64_t holds the full unsigned range: 4294967295 stays that number instead of
            // turning into -1.
            device.numbers[key] = g_variant_get_uint32(value);
        } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
                   std::string_view(key) == "name") {
            device.name = g_variant_get_string(value, nullptr);
        }
    }
    // Read back from the map once it is full, because the properties may come in any order. A
    // missing one gives 0, or false for touchpad.
    device.vendor = static_cast<uint32_t>(device.number("vendor").value_or(0));
    device.product = static_cast<uint32_t>(device.number("product").value_or(0));
    device.touchpad = device.number("touchpad").value_or(0) != 0;
    return device;
}

}  // namespace

bool waylandSession() {
    // A variable that is set but empty counts as no Wayland session.
    const char *display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

std::optional<int64_t> Device::number(const char *property) const {
    // An absent property gives nullopt, which keeps it apart from one that KWin reports as 0 or
    // false.
    auto found = numbers.find(property);
    if (found == numbers.end()) return std::nullopt;
    return found->second;
}

std::string Device::label() const {
    return std::string(touchpad ? "touchpad \"" : "device \"") + name + "\" (" + sysName + ")";
}

bool KWinBus::connected() {
    // A connection of its own, closed with the module, rather than GIO's
    // shared one, which lives until the process ends.
    std::call_once(connecting_, [this] {
        // Runs once even when several threads arrive together, and the others wait for it. A
        // failed attempt is not repeated: connection_ stays null and why_ keeps the reason for
        // later callers.
        std::string why;
        connection_ = sdk::connectSessionBus(why);
        if (!connection_) why_ = "no session bus: " + why;
        // Set last, so a thread that sees tried() true also finds connection_ and why_ filled in.
        tried_ = true;
    });
    return connection_ != nullptr;
}

KWinBus::~KWinBus() {
    if (!connection_) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

bool KWinBus::kwinPresent() {
    if (!connected()) return false;
    GError *failure = nullptr;
    // The question goes to the bus itself, not to KWin, so a hung KWin still counts as present and
    // answering_ is left alone. A failed query counts as absent.
    GVariant *reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kKWinService), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &failure);
    Error owned(failure);
    if (!reply) return false;
    gboolean present = FALSE;
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
    return present;
}

std::vector<Device> KWinBus::devices(std::string *error) {
    std::vector<Device> found;
    answering_ = true;
    // The order matters: outside Wayland the bus is not even connected to, and kwinPresent() makes
    // sure connection_ is there for the calls below. Both cases return an empty list and leave
    // `error` untouched.
    if (!waylandSession() || !kwinPresent()) return found;
    Variant names = call(connection_, answering_, kManagerPath, kPropertiesInterface, "Get",
                         g_variant_new("(ss)", kManagerInterface, "devicesSysNames"), "(v)", error);
    if (!names) return found;
    GVariant *boxed = nullptr;
    g_variant_get(names.get(), "(v)", &boxed);
    // Owns the unpacked array until the function returns, since the sysName pointers taken from it
    // below are borrowed.
    Variant list(boxed);
    if (!g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING_ARRAY)) {
        if (error) *error = "devicesSysNames is not a list of names";
        return found;
    }
    GVariantIter iter;
    const char *sysName = nullptr;
    g_variant_iter_init(&iter, boxed);
    while (g_variant_iter_next(&iter, "&s", &sysName)) {
        // A name that makes no object path names no device KWin could answer for.
        if (!g_variant_is_object_path(devicePath(sysName).c_str())) continue;
        // No error text is asked for, because losing a single device is not a failure of the
        // listing. A timeout shows in answering_ instead.
        Variant all = call(connection_, answering_, devicePath(sysName).c_str(),
                           kPropertiesInterface, "GetAll", g_variant_new("(s)", kDeviceInterface),
                           "(a{sv})", nullptr);
        if (!answering_) {
            // The devices listed so far are not all there are.
            if (error) *error = noAnswer();
            // If the third of three devices times out, the two already read are dropped as well,
            // so a caller never takes a partial list for the whole.
            found.clear();
            return found;
        }
        // A device removed between the list and this call is simply gone.
        if (!all) continue;
        // The reply is a tuple around the dictionary, hence child 0. deviceFrom() copies what it
        // keeps, so the child can be released right after.
        GVariant *properties = g_variant_get_child_value(all.get(), 0);
        found.push_back(deviceFrom(sysName, properties));
        g_variant_unref(properties);
    }
    return found;
}

bool KWinBus::setBool(const std::string &sysName, const char *property, bool on,
                      std::string *error) {
    if (!connected()) {
        if (error) *error = why_;
        return false;
    }
    // Does not reset answering_: after a timeout in the same operation this fails without sending
    // anything. Success means that KWin returned the empty reply of Set, not that the value was
    // read back.
    Variant reply = call(
        connection_, answering_, devicePath(sysName).c_str(), kPropertiesInterface, "Set",
        g_variant_new("(ssv)", kDeviceInterface, property, g_variant_new_boolean(on)), "()", error);
    return reply != nullptr;
}

std::optional<bool> KWinBus::getBool(const std::string &sysName, const char *property) {
    if (!connected()) return std::nullopt;
    Variant reply =
        call(connection_, answering_, devicePath(sysName).c_str(), kPropertiesInterface, "Get",
             g_variant_new("(ss)", kDeviceInterface, property), "(v)", nullptr);
    // No connection, no answer, an error reply and a value that is not boolean all end as nullopt;
    // the caller cannot tell them apart.
    if (!reply) return std::nullopt;
    GVariant *boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    Variant value(boxed);
    if (!g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(boxed) != FALSE;
}

bool KWinBus::notifySettingsChanged(std::string *error) {
    if (!connected()) {
        if (error) *error = why_;
        return false;
    }
    GError *failure = nullptr;
    // Emitting only queues the signal, and the flush waits until it is written out. If emitting
    // fails the flush is skipped, so `failure` is set at most once, as GLib requires.
    bool sent =
        g_dbus_connection_emit_signal(
            connection_, nullptr, "/KGlobalSettings", "org.kde.KGlobalSettings", "notifyChange",
            g_variant_new("(ii)", kSettingsChanged, kMouseSettings), &failure) &&
        g_dbus_connection_flush_sync(connection_, nullptr, &failure);
    if (!sent && error) *error = message(failure);
    if (failure) g_error_free(failure);
    return sent;
}

}  // namespace kde
