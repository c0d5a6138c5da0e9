/* SPDX-License-Identifier: MIT */
// The session bus as the Plasma module uses it: KWin's input devices (listed,
// their properties read and set through org.freedesktop.DBus.Properties) and
// the change signal that makes KWin and Qt programs re-read their settings.
#ifndef HIDPREFS_PLATFORM_SESSIONS_KDE_KWIN_BUS_H
#define HIDPREFS_PLATFORM_SESSIONS_KDE_KWIN_BUS_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct _GDBusConnection;

namespace kde {

// One of KWin's input devices as it answered when listed.
struct Device {
    std::string sysName;  // "event5": the last part of its object path
    std::string name;
    uint32_t vendor = 0;
    uint32_t product = 0;
    bool touchpad = false;
    // Every boolean and integer property, as a number (true is 1).
    std::map<std::string, int64_t> numbers;

    std::optional<int64_t> number(const char *property) const;
    // "touchpad "NAME" (event5)", for what the module says.
    std::string label() const;
};

// KWin holds the input devices only as a Wayland session's compositor.
bool waylandSession();

class KWinBus {
public:
    // The session bus is reached on a connection of the module's own, made
    // on the first call that needs it: reading the files needs none.
    KWinBus() = default;
    ~KWinBus();
    KWinBus(const KWinBus &) = delete;
    KWinBus &operator=(const KWinBus &) = delete;

    // Connects when not yet tried; false, with why() saying so, when there
    // is no session bus.
    bool connected();
    // Whether a call has needed the bus yet (and so connected() has an answer
    // without trying).
    bool tried() const { return tried_; }
    const std::string &why() const { return why_; }

    // Whether KWin owns its name on the bus now.
    bool kwinPresent();
    // KWin's devices; nothing when KWin is absent, and nothing without asking
    // the bus outside a Wayland session, where the X server has the devices
    // and KWin applies kcminputrc as it stands. A KWin that answers but
    // cannot be listed gives nothing and the reason in `error`. Each listing
    // starts an operation: KWin is asked afresh whether it answers.
    std::vector<Device> devices(std::string *error);
    // False once a call of this operation went unanswered within the
    // timeout: a KWin that hangs is then asked nothing more until the next
    // listing, so that one operation waits for it once, not once per call.
    bool answering() const { return answering_; }

    bool setBool(const std::string &sysName, const char *property, bool on, std::string *error);
    std::optional<bool> getBool(const std::string &sysName, const char *property);

    // org.kde.KGlobalSettings.notifyChange(3 settings, 0 mouse) on
    // /KGlobalSettings, sent before this returns.
    bool notifySettingsChanged(std::string *error);

private:
    _GDBusConnection *connection_ = nullptr;
    // Watching reads from a thread of its own: the one connection is made once.
    std::once_flag connecting_;
    std::atomic<bool> tried_{false};
    std::string why_;
    std::atomic<bool> answering_{true};
};

}  // namespace kde

#endif
