// SPDX-License-Identifier: MIT
#include "private_bus.h"

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Starts a private message bus through a child shell, points the process environment at it, and
// records change signals arriving on it. The address comes back through one pipe, while the other
// pipe keeps the shell alive until the destructor closes it. The watcher finds its bus through the
// environment, so the bus object must be built first. Signals are queued and handled only while
// the watcher's own main context is iterated.
extern char **environ;

namespace hidtest::kde {

PrivateBus::PrivateBus() {
    int toShell[2];
    int fromShell[2];
    // Close-on-exec keeps the child from inheriting our write end; with a copy of it open, cat
    // would never see end of input.
    if (pipe2(toShell, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(fromShell, O_CLOEXEC) != 0) {
        close(toShell[0]);
        close(toShell[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toShell[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromShell[1], 1);
    // The bus daemon's complaint that it may not raise its file limit as
    // root is noise here; a bus that does not start shows as no address.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"dbus-run-session",
                          "--",
                          "sh",
                          "-c",
                          "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null",
                          nullptr};
    int spawned = posix_spawnp(&pid_, "dbus-run-session", &actions, nullptr,
                               const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the child's ends must go before the read below: if the child dies without
    // printing a newline, only then does the read end.
    close(toShell[0]);
    close(fromShell[1]);
    input_ = toShell[1];
    // posix_spawnp returns an error number and leaves the pid unspecified, so it is reset for the
    // checks on pid_.
    if (spawned != 0) pid_ = -1;
    char c = 0;
    while (pid_ > 0 && read(fromShell[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fromShell[0]);
    if (const char *old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
    if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
    // This must precede waitpid, which would otherwise wait forever for a shell still reading its
    // input.
    close(input_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (previous_)
        setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

ChangeSignalWatch::ChangeSignalWatch() {
    context_ = g_main_context_new();
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!connection_) return;
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // Signals are delivered to the context that is thread-default at subscription, so received
    // runs only when context_ is iterated and seen_ needs no lock.
    g_main_context_push_thread_default(context_);
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, "org.kde.KGlobalSettings", "notifyChange", "/KGlobalSettings",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, received, this, nullptr);
    g_main_context_pop_thread_default(context_);
    // The bus has the match rule once it answers a later call on the same
    // connection: a signal sent after this returns is seen.
    GVariant *reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

ChangeSignalWatch::~ChangeSignalWatch() {
    if (connection_) {
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
}

void ChangeSignalWatch::received(GDBusConnection *, const char *, const char *, const char *,
                                 const char *, GVariant *parameters, gpointer data) {
    auto *self = static_cast<ChangeSignalWatch *>(data);
    // An unexpected payload still counts towards waitFor, as the pair (-1, -1).
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) {
        self->seen_.emplace_back(-1, -1);
        return;
    }
    int32_t type = 0;
    int32_t argument = 0;
    g_variant_get(parameters, "(ii)", &type, &argument);
    self->seen_.emplace_back(type, argument);
}

// The count is a total since construction, as seen_ is never cleared: after two signals,
// waitFor(2) returns at once and waitFor(3) waits for one more. On timeout, or without a
// connection, the result is shorter than count.
std::vector<std::pair<int, int>> ChangeSignalWatch::waitFor(size_t count,
                                                            std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (seen_.size() < count && std::chrono::steady_clock::now() < deadline) {
        // A blocking iteration could sleep past the deadline when no signal comes, so this polls
        // every 2 ms.
        if (!g_main_context_iteration(context_, FALSE)) usleep(2000);
    }
    return seen_;
}

}  // namespace hidtest::kde
