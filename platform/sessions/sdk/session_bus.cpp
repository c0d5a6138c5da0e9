// SPDX-License-Identifier: MIT
#include "session_bus.h"

#include <gio/gio.h>

#include "session_timeout.h"

namespace sdk {
namespace {

// Makes a private connection to the session bus by running GIO's asynchronous constructor to its
// end on the calling thread. Pending carries the result from onConnected back to the loop in
// connectSessionBus, while a timer on the same context runs onDeadline, which only cancels. A
// cancelled attempt still ends in onConnected, so done is the loop's one exit and Pending can live
// on the stack.
struct Pending {
    GDBusConnection *connection = nullptr;
    GError *error = nullptr;
    bool done = false;
};

void onConnected(GObject *, GAsyncResult *result, gpointer data) {
    auto *pending = static_cast<Pending *>(data);
    pending->connection = g_dbus_connection_new_for_address_finish(result, &pending->error);
    pending->done = true;
}

gboolean onDeadline(gpointer cancellable) {
    g_cancellable_cancel(static_cast<GCancellable *>(cancellable));
    return G_SOURCE_REMOVE;
}

}  // namespace

GDBusConnection *connectSessionBus(std::string &why, bool *late) {
    GError *error = nullptr;
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        why = error ? error->message : "no session bus address";
        g_clear_error(&error);
        return nullptr;
    }
    GMainContext *context = g_main_context_new();
    // GIO delivers the callback to the context that is thread-default when the operation starts,
    // so this push must precede the constructor call; otherwise the loop below would not see done.
    g_main_context_push_thread_default(context);
    GCancellable *cancellable = g_cancellable_new();
    Pending pending;
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, onConnected, &pending);
    g_free(address);
    GSource *deadline = g_timeout_source_new(sdk::kSessionTimeoutMs);
    g_source_set_callback(deadline, onDeadline, cancellable, nullptr);
    g_source_attach(deadline, context);
    // The constructor's answer always comes, cancelled or not: it owns what
    // it made until then.
    while (!pending.done) g_main_context_iteration(context, TRUE);
    const bool cancelled = g_cancellable_is_cancelled(cancellable);
    // The reference still held here keeps the source valid even when it has already fired and been
    // removed.
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_object_unref(cancellable);
    // Dispatches what is still queued on the private context before it is dropped.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (!pending.connection) {
        if (late) *late = cancelled;
        why = cancelled ? "the session bus did not answer within " + sdk::sessionTimeoutText()
                   : std::string(pending.error ? pending.error->message : "unknown error");
        g_clear_error(&pending.error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(pending.connection, FALSE);
    return pending.connection;
}

}  // namespace sdk
