/* SPDX-License-Identifier: MIT */
// A session bus of the test's own from dbus-run-session, and a watcher of
// the settings change signal on it.
#ifndef HIDPREFS_TESTS_KDE_PRIVATE_BUS_H
#define HIDPREFS_TESTS_KDE_PRIVATE_BUS_H

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <sys/types.h>

namespace hidtest::kde {

// dbus-run-session runs a shell that prints the bus address and then waits on
// its standard input; closing it ends the shell, and dbus-run-session stops
// the bus. DBUS_SESSION_BUS_ADDRESS names the bus while this lives.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    const std::string &address() const { return address_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string address_;
    std::optional<std::string> previous_;
};

// Every org.kde.KGlobalSettings.notifyChange seen on /KGlobalSettings.
class ChangeSignalWatch {
public:
    ChangeSignalWatch();
    ~ChangeSignalWatch();
    ChangeSignalWatch(const ChangeSignalWatch &) = delete;
    ChangeSignalWatch &operator=(const ChangeSignalWatch &) = delete;
    // The (type, argument) pairs seen until `count` arrived or `timeout`.
    std::vector<std::pair<int, int>> waitFor(size_t count, std::chrono::milliseconds timeout);

private:
    static void received(GDBusConnection *, const char *, const char *, const char *, const char *,
                         GVariant *, gpointer);
    GMainContext *context_ = nullptr;
    GDBusConnection *connection_ = nullptr;
    unsigned subscription_ = 0;
    std::vector<std::pair<int, int>> seen_;
};

}  // namespace hidtest::kde

#endif
