// SPDX-License-Identifier: MIT
// GIO tells of the bus closing through the connection's "closed" signal,
// emitted in the main context the connection was made in: a context of the
// watch's own, run on its thread, so that the caller's loop needs no GLib.
#include "bus_watch.h"

#include <cstdlib>
#include <string>
#include <thread>

#include <gio/gio.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hidcli {

struct BusWatch::State {
    GMainContext *context = nullptr;
    GMainLoop *loop = nullptr;
    GDBusConnection *bus = nullptr;
    int closed = -1;
    std::thread thread;

    ~State() {
        if (bus) g_object_unref(bus);
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
        if (closed >= 0) close(closed);
    }
};

namespace {

void onClosed(GDBusConnection *, gboolean, GError *, gpointer data) {
    auto *state = static_cast<BusWatch::State *>(data);
    eventfd_write(state->closed, 1);
}

// The session's bus: the one the environment names, else the user's bus in
// the runtime folder. Never one started for the follower (GIO would
// autolaunch one under X11): a bus of its own would outlive the session.
gchar *sessionBusAddress() {
    const char *named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (named && *named) return g_strdup(named);
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return nullptr;
    std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
    gchar *escaped = g_dbus_address_escape_value(path.c_str());
    gchar *address = g_strconcat("unix:path=", escaped, nullptr);
    g_free(escaped);
    return address;
}

gboolean quit(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop *>(data));
    return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<BusWatch> BusWatch::open(std::string &why) {
    auto state = std::make_unique<State>();
    state->closed = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->closed < 0) {
        why = "no descriptor for the bus's closing";
        return nullptr;
    }
    GError *error = nullptr;
    gchar *address = sessionBusAddress();
    if (!address) {
        why = "DBUS_SESSION_BUS_ADDRESS is not set, and there is no $XDG_RUNTIME_DIR/bus";
        return nullptr;
    }
    state->context = g_main_context_new();
    g_main_context_push_thread_default(state->context);
    // A connection of its own, not the process's shared one: closing is
    // told to the watch, and ends nothing else.
    state->bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (state->bus) {
        g_dbus_connection_set_exit_on_close(state->bus, FALSE);
        g_signal_connect(state->bus, "closed", G_CALLBACK(onClosed), state.get());
    }
    g_main_context_pop_thread_default(state->context);
    g_free(address);
    if (!state->bus) {
        why = error ? error->message : "the session bus cannot be reached";
        g_clear_error(&error);
        return nullptr;
    }
    state->loop = g_main_loop_new(state->context, FALSE);
    State *running = state.get();
    state->thread = std::thread([running] {
        g_main_context_push_thread_default(running->context);
        g_main_loop_run(running->loop);
        g_main_context_pop_thread_default(running->context);
    });
    return std::unique_ptr<BusWatch>(new BusWatch(std::move(state)));
}

BusWatch::BusWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

BusWatch::~BusWatch() {
    GSource *stop = g_idle_source_new();
    g_source_set_callback(stop, quit, state_->loop, nullptr);
    g_source_attach(stop, state_->context);
    g_source_unref(stop);
    state_->thread.join();
    // Closed before the last reference goes, so that no signal handler
    // outlives the state it was given.
    g_signal_handlers_disconnect_by_data(state_->bus, state_.get());
    g_dbus_connection_close_sync(state_->bus, nullptr, nullptr);
}

int BusWatch::closedFd() const { return state_->closed; }

}  // namespace hidcli
