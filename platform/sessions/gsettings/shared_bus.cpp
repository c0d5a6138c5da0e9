// SPDX-License-Identifier: MIT
// g_bus_get_sync has no timeout: against a bus daemon that is stopped the
// kernel completes the socket's connection and the authentication waits for
// an answer that never comes. GIO's asynchronous g_bus_get makes the same
// shared connection and takes a cancellable, which ends the connect and the
// authentication at once; it runs here on a main context of its own,
// cancelled when the bound runs out. A connection whose set-up fails or is
// cancelled is dropped by GIO, so the next try starts afresh.
//
// Another thread of the process may be setting up the shared connection
// already (dconf's worker, for a GSettings object of the caller's own); the
// attempt then waits for that one, which no cancellation ends. Its answer is
// not waited for past the bound: the attempt stays, and the next reach waits
// for it rather than starting another.
#include "shared_bus.h"

#include <gio/gio.h>

#include <utility>

#include "session_timeout.h"

namespace gsettings {
namespace {

gboolean onDeadline(gpointer cancellable) {
    g_cancellable_cancel(static_cast<GCancellable *>(cancellable));
    return G_SOURCE_REMOVE;
}

gboolean onWaited(gpointer waited) {
    *static_cast<bool *>(waited) = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

SharedBus::~SharedBus() {
    if (!pending_) return;
    if (pending_->done) {
        if (pending_->connection) g_object_unref(pending_->connection);
        g_clear_error(&pending_->error);
        delete pending_;
        g_source_destroy(deadline_);
        g_source_unref(deadline_);
        g_main_context_unref(context_);
    }
    // An answer still to come is written into what it was given: both stay.
}

bool SharedBus::answered(int ms) {
    bool waited = false;
    GSource *timer = g_timeout_source_new(ms);
    g_source_set_callback(timer, onWaited, &waited, nullptr);
    g_source_attach(timer, context_);
    while (!pending_->done && !waited) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return pending_->done;
}

GDBusConnection *SharedBus::reach(std::string &why, bool &late) {
    late = false;
    if (!pending_) {
        // Without an address there is no bus to wait for; asking first keeps
        // GIO's reason for it.
        GError *error = nullptr;
        gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!address) {
            why = error ? error->message : "no session bus address";
            g_clear_error(&error);
            return nullptr;
        }
        g_free(address);
        context_ = g_main_context_new();
        pending_ = new Pending;
        GCancellable *cancellable = g_cancellable_new();
        deadline_ = g_timeout_source_new(sdk::kSessionTimeoutMs);
        g_source_set_callback(deadline_, onDeadline, g_object_ref(cancellable), g_object_unref);
        g_source_attach(deadline_, context_);
        g_main_context_push_thread_default(context_);
        g_bus_get(
            G_BUS_TYPE_SESSION, cancellable,
            [](GObject *, GAsyncResult *result, gpointer data) {
                auto *pending = static_cast<Pending *>(data);
                pending->connection = g_bus_get_finish(result, &pending->error);
                pending->done = true;
            },
            pending_);
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable);
    }
    // The deadline cancels the attempt within the bound; a little past it,
    // an answer that still has not come is left to the next reach.
    if (!answered(sdk::kSessionTimeoutMs + 100)) {
        late = true;
        why = "the session bus did not answer within " + sdk::sessionTimeoutText();
        return nullptr;
    }
    Pending *pending = std::exchange(pending_, nullptr);
    g_source_destroy(deadline_);
    g_source_unref(std::exchange(deadline_, nullptr));
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(std::exchange(context_, nullptr));
    GDBusConnection *connection = pending->connection;
    if (!connection) {
        late = pending->error && g_error_matches(pending->error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        why = late ? "the session bus did not answer within " + sdk::sessionTimeoutText()
                   : std::string(pending->error ? pending->error->message : "unknown error");
    } else {
        g_dbus_connection_set_exit_on_close(connection, FALSE);
    }
    g_clear_error(&pending->error);
    delete pending;
    return connection;
}

}  // namespace gsettings
