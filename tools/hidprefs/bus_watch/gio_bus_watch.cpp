// SPDX-License-Identifier: MIT
// GIO tells of the bus closing through the connection's "closed" signal,
// emitted in the main context the connection was made in: a context of the
// watch's own, run on its thread, so that the caller's loop needs no GLib.
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>

#include <gio/gio.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bus_watch_module.h"

struct HIDBusWatch {
    GMainContext *context = nullptr;
    GMainLoop *loop = nullptr;
    GDBusConnection *bus = nullptr;
    int closed = -1;
    std::thread thread;

    ~HIDBusWatch() {
        if (bus) g_object_unref(bus);
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
        if (closed >= 0) close(closed);
    }
};

namespace {

void onClosed(GDBusConnection *, gboolean, GError *, gpointer data) {
    auto *watch = static_cast<HIDBusWatch *>(data);
    eventfd_write(watch->closed, 1);
}

// The session's bus: the one the environment names, else the user's bus in
// the runtime folder. Never one started for the follower (GIO would
// autolaunch one under X11): a bus of its own would outlive the session.
gchar *sessionBusAddress() {
    const char *named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (named && *named) return g_strdup(named);
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return nullptr;
    gchar *path = g_build_filename(runtime, "bus", nullptr);
    struct stat st {};
    gchar *address = nullptr;
    if (stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        gchar *escaped = g_dbus_address_escape_value(path);
        address = g_strconcat("unix:path=", escaped, nullptr);
        g_free(escaped);
    }
    g_free(path);
    return address;
}

gboolean quit(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop *>(data));
    return G_SOURCE_REMOVE;
}

void closeWatch(HIDBusWatch *watch) {
    if (!watch) return;
    GSource *stop = g_idle_source_new();
    g_source_set_callback(stop, quit, watch->loop, nullptr);
    g_source_attach(stop, watch->context);
    g_source_unref(stop);
    watch->thread.join();
    // Closed before the last reference goes, so that no signal handler
    // outlives the watch it was given.
    g_signal_handlers_disconnect_by_data(watch->bus, watch);
    g_dbus_connection_close_sync(watch->bus, nullptr, nullptr);
    delete watch;
}

HIDBusWatch *openWatch(char *why, size_t whySize) {
    auto say = [&](const char *reason) {
        if (why && whySize) g_strlcpy(why, reason, whySize);
    };
    auto *watch = new (std::nothrow) HIDBusWatch;
    if (!watch) {
        say("no memory for the watch");
        return nullptr;
    }
    watch->closed = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watch->closed < 0) {
        say("no descriptor for the bus's closing");
        delete watch;
        return nullptr;
    }
    gchar *address = sessionBusAddress();
    if (!address) {
        say("DBUS_SESSION_BUS_ADDRESS is not set, and there is no $XDG_RUNTIME_DIR/bus");
        delete watch;
        return nullptr;
    }
    GError *error = nullptr;
    watch->context = g_main_context_new();
    g_main_context_push_thread_default(watch->context);
    // A connection of its own, not the process's shared one: closing is
    // told to the watch, and ends nothing else.
    watch->bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (watch->bus) {
        g_dbus_connection_set_exit_on_close(watch->bus, FALSE);
        g_signal_connect(watch->bus, "closed", G_CALLBACK(onClosed), watch);
    }
    g_main_context_pop_thread_default(watch->context);
    g_free(address);
    if (!watch->bus) {
        say(error ? error->message : "the session bus cannot be reached");
        g_clear_error(&error);
        delete watch;
        return nullptr;
    }
    watch->loop = g_main_loop_new(watch->context, FALSE);
    try {
        watch->thread = std::thread([watch] {
            g_main_context_push_thread_default(watch->context);
            g_main_loop_run(watch->loop);
            g_main_context_pop_thread_default(watch->context);
        });
    } catch (const std::exception &) {
        say("no thread for the watch");
        g_signal_handlers_disconnect_by_data(watch->bus, watch);
        g_dbus_connection_close_sync(watch->bus, nullptr, nullptr);
        delete watch;
        return nullptr;
    }
    return watch;
}

int closedFd(const HIDBusWatch *watch) { return watch->closed; }

constexpr HIDBusWatchModule kModule = {openWatch, closedFd, closeWatch};

}  // namespace

extern "C" __attribute__((visibility("default"))) const HIDBusWatchModule *hidprefsBusWatch1(void) {
    return &kModule;
}
