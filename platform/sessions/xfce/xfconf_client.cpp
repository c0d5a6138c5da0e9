// SPDX-License-Identifier: MIT
#include "xfconf_client.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <gio/gio.h>
#include <glib-unix.h>

#include "session_timeout.h"
#include "session_bus.h"

namespace xfce {
namespace {

constexpr char kService[] = "org.xfce.Xfconf";
constexpr char kPath[] = "/org/xfce/Xfconf";
constexpr char kInterface[] = "org.xfce.Xfconf";
// The trailing dot is part of the prefix that call() compares, so only names below this one count
// as xfconfd's own errors.
constexpr char kXfconfErrors[] = "org.xfce.Xfconf.Error.";
// The modules' one bound: long enough for the bus to start xfconfd on the
// first call; a daemon that does not answer in that time is not waited for
// any longer.
constexpr int kTimeoutMs = sdk::kSessionTimeoutMs;

// A session bus is there to be found: GIO would otherwise start one of its
// own for the X display, a daemon no Xfce session would be listening on.
bool sessionBusNamed(std::string &why) {
    // A variable that is set but empty counts as unset, and the search goes on to the runtime
    // directory.
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    // The path must be a socket: a plain file or directory named "bus" does not count. `why` is
    // written only when both places fail.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
        S_ISSOCK(info.st_mode))
        return true;
    why = "xfconf cannot be reached: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    return false;
}

// Only the basic types in the table get a name of their own; containers, such as an array within
// an array, come back as "another type".
const char *typeName(const GVariantType *type) {
    static const struct {
        const char *signature;
        const char *name;
    } names[] = {{"i", "int"},   {"u", "uint"},   {"x", "int64"},  {"t", "uint64"},
                 {"b", "bool"},  {"d", "double"}, {"s", "string"}, {"y", "uchar"},
                 {"n", "int16"}, {"q", "uint16"}};
    for (const auto &entry : names)
        if (g_variant_type_equal(type, G_VARIANT_TYPE(entry.signature))) return entry.name;
    return "another type";
}

// Expects a freshly constructed `stored`: the array branch appends to `items` and relies on them
// being empty. get() resets its argument first, and getAll() clears its map before filling it.
void readStored(GVariant *value, Stored &stored) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
        stored.state = Stored::State::Ints;
        stored.items = {g_variant_get_int32(value)};
        return;
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("av"))) {
        stored.state = Stored::State::Ints;
        stored.array = true;
        gsize count = g_variant_n_children(value);
        // One item that is not an int makes the whole array Other, and the ints gathered so far
        // are dropped. For 1, "a", 3 the loop pushes 1, meets the string, sets the type to "array
        // of string" and stops before 3. An empty array stays Ints with `array` true and no items.
        for (gsize i = 0; i < count && stored.state == Stored::State::Ints; ++i) {
            // Each child of an "av" is itself a variant box, so it is opened once more to reach
            // the int. Both calls return references that are released at the end of the round.
            GVariant *boxed = g_variant_get_child_value(value, i);
            GVariant *item = g_variant_get_variant(boxed);
            if (g_variant_is_of_type(item, G_VARIANT_TYPE_INT32)) {
                stored.items.push_back(g_variant_get_int32(item));
            } else {
                stored.state = Stored::State::Other;
                stored.type = std::string("array of ") + typeName(g_variant_get_type(item));
                stored.items.clear();
            }
            g_variant_unref(item);
            g_variant_unref(boxed);
        }
        return;
    }
    stored.state = Stored::State::Other;
    stored.type = typeName(g_variant_get_type(value));
}

// Lives on the stack of XfconfClient::watch() and is handed to its callbacks by address, so they
// must all be removed before that function returns. Either flag ends the loop: `done` when
// changed() asked to stop, `lost` when the connection closed.
struct Watch {
    const XfconfClient::Relevant &relevant;
    int (*changed)(void *);
    void *data;
    GDBusConnection *connection;
    bool done = false;
    bool lost = false;
};

void onXfconfSignal(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                    GVariant *parameters, gpointer user) {
    auto *watch = static_cast<Watch *>(user);
    // PropertyChanged (ssv) and PropertyRemoved (ss) both begin with the
    // channel and the property.
    if (watch->done || g_variant_n_children(parameters) < 2) return;
    // "&s" borrows the strings from `parameters`; they are not freed here and must not be kept
    // after the callback.
    const gchar *channel = nullptr, *property = nullptr;
    g_variant_get_child(parameters, 0, "&s", &channel);
    g_variant_get_child(parameters, 1, "&s", &property);
    if (watch->relevant(channel, property) && watch->changed(watch->data)) watch->done = true;
}

// Nothing is read from the descriptor here. While it stays readable this runs again on the next
// round, so changed() has to drain it or return non-zero.
gboolean onWake(gint, GIOCondition, gpointer user) {
    auto *watch = static_cast<Watch *>(user);
    if (!watch->done && watch->changed(watch->data)) watch->done = true;
    return G_SOURCE_CONTINUE;
}

// The connection's own "closed" signal is emitted in the main context of
// the thread that opened it, which nothing may be running: ask instead.
gboolean checkConnection(gpointer user) {
    auto *watch = static_cast<Watch *>(user);
    if (g_dbus_connection_is_closed(watch->connection)) watch->lost = true;
    return G_SOURCE_CONTINUE;
}

// The caller keeps its own reference to the source beside the one the context takes, and must
// destroy and release it.
GSource *attach(GSource *source, GSourceFunc callback, Watch *watch, GMainContext *context) {
    g_source_set_callback(source, callback, watch, nullptr);
    g_source_attach(source, context);
    return source;
}

}  // namespace

std::unique_ptr<XfconfClient> XfconfClient::connect(std::string &why) {
    if (!sessionBusNamed(why)) return nullptr;
    // A connection of the module's own: closing the program's shared one, or
    // having the program end when the bus goes away (as the shared one
    // does), is not the module's to decide.
    std::string failure;
    GDBusConnection *connection = sdk::connectSessionBus(failure);
    if (!connection) {
        why = "xfconf cannot be reached: " + failure;
        return nullptr;
    }
    // From here the client owns the connection, so the failing return below closes it through the
    // destructor.
    std::unique_ptr<XfconfClient> client(new XfconfClient(connection));
    // Asking once starts xfconfd when the bus has it to start.
    std::optional<XfconfError> failed;
    GVariant *reply = client->call("ListChannels", nullptr, "(as)", failed);
    if (!reply) {
        why = "xfconf cannot be reached: " + failed->text;
        return nullptr;
    }
    g_variant_unref(reply);
    return client;
}

XfconfClient::~XfconfClient() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

// Takes over a floating `parameters` and returns a reply the caller must release. On nullptr
// `failed` is always filled in; `missing` is only ever set to true, so the caller starts it as
// false.
GVariant *XfconfClient::call(const char *method, GVariant *parameters, const char *replyType,
                             std::optional<XfconfError> &failed, bool *missing) {
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(
        connection_, kService, kPath, kInterface, method, parameters, G_VARIANT_TYPE(replyType),
        G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
    if (reply) return reply;
    XfconfError result;
    // Unreachable until the error's name proves otherwise. org.xfce.Xfconf.Error.PropertyNotFound
    // clears this and sets `missing`, while org.freedesktop.DBus.Error.ServiceUnknown, or a
    // timeout raised locally, leaves it true.
    result.unreachable = true;
    if (g_dbus_error_is_remote_error(error)) {
        gchar *name = g_dbus_error_get_remote_error(error);
        std::string_view remote = name ? name : "";
        // xfconfd's own errors are about the property; the bus's (no such
        // service, no reply) are about reaching xfconfd.
        if (remote.starts_with(kXfconfErrors)) {
            result.unreachable = false;
            if (missing &&
                (remote.ends_with(".PropertyNotFound") || remote.ends_with(".ChannelNotFound")))
                *missing = true;
        }
        g_free(name);
        // Removes the error name GDBus puts before the message, which is why the name is fetched
        // first.
        g_dbus_error_strip_remote_error(error);
    }
    result.text = error->message;
    g_error_free(error);
    failed = std::move(result);
    return nullptr;
}

std::optional<XfconfError> XfconfClient::set(const char *channel, const std::string &property,
                                             const Items &items) {
    GVariant *value;
    // {2} is sent as the int 2 and {0, 1} as an array of two; no items at all make an empty array.
    // The new value is floating and is taken over by the g_variant_new() below.
    if (items.size() == 1) {
        value = g_variant_new_int32(items[0]);
    } else {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
        for (int32_t item : items) g_variant_builder_add(&builder, "v", g_variant_new_int32(item));
        value = g_variant_builder_end(&builder);
    }
    std::optional<XfconfError> failed;
    GVariant *reply =
        call("SetProperty", g_variant_new("(ssv)", channel, property.c_str(), value), "()", failed);
    if (reply) g_variant_unref(reply);
    return failed;
}

std::optional<XfconfError> XfconfClient::get(const char *channel, const std::string &property,
                                             Stored &stored) {
    // Reset first, so that a property xfconfd does not have leaves the state Missing.
    stored = Stored{};
    std::optional<XfconfError> failed;
    bool missing = false;
    GVariant *reply = call("GetProperty", g_variant_new("(ss)", channel, property.c_str()), "(v)",
                           failed, &missing);
    // A missing property or channel is an answer, not a failure: the caller gets no error.
    if (!reply) return missing ? std::nullopt : failed;
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    readStored(value, stored);
    g_variant_unref(value);
    g_variant_unref(reply);
    return std::nullopt;
}

std::optional<XfconfError> XfconfClient::getAll(const char *channel,
                                                std::map<std::string, Stored> &all) {
    all.clear();
    std::optional<XfconfError> failed;
    bool missing = false;
    GVariant *reply = call("GetAllProperties", g_variant_new("(ss)", channel, "/"), "(a{sv})",
                           failed, &missing);
    if (!reply) return missing ? std::nullopt : failed;
    GVariant *properties = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    const char *path = nullptr;
    GVariant *value = nullptr;
    // g_variant_iter_loop() releases the previous `value` on each round and at the end, so none is
    // released here; leaving the loop early would leak one. `path` is borrowed, and the map copies
    // it as its key.
    g_variant_iter_init(&iter, properties);
    while (g_variant_iter_loop(&iter, "{&sv}", &path, &value)) readStored(value, all[path]);
    g_variant_unref(properties);
    g_variant_unref(reply);
    return std::nullopt;
}

bool XfconfClient::watch(const Relevant &relevant, int wakeFd, int (*changed)(void *), void *data) {
    Watch watch{relevant, changed, data, connection_};
    // Signals are delivered in the thread-default context of the thread that
    // subscribes: a context of the watch's own, run only here.
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    guint subscriptions[2];
    const char *signals[2] = {"PropertyChanged", "PropertyRemoved"};
    // Subscribing must come after the push above, since the context is picked at that moment.
    for (int i = 0; i < 2; ++i)
        subscriptions[i] = g_dbus_connection_signal_subscribe(
            connection_, kService, kInterface, signals[i], kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            onXfconfSignal, &watch, nullptr);
    GSource *wake = wakeFd >= 0 ? attach(g_unix_fd_source_new(wakeFd, G_IO_IN),
                                         G_SOURCE_FUNC(onWake), &watch, context)
                                : nullptr;
    // The timer also wakes the blocking iteration below, so a closed connection is noticed within
    // about 250 ms even when no signal arrives.
    GSource *check = attach(g_timeout_source_new(250), checkConnection, &watch, context);
    while (!watch.done && !watch.lost) g_main_context_iteration(context, TRUE);
    // The callbacks point at the local `watch`, so they are taken down before it goes out of
    // scope; the pop then matches the push before the context is released.
    for (guint subscription : subscriptions)
        g_dbus_connection_signal_unsubscribe(connection_, subscription);
    for (GSource *source : {wake, check}) {
        if (!source) continue;
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // When both flags are set, the stop that changed() asked for wins over the lost connection.
    return watch.done;
}

}  // namespace xfce
