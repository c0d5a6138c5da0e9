/* SPDX-License-Identifier: MIT */
// A stand-in for KWin's two input-device interfaces on the test's private
// session bus. KWin itself runs here but lists no input devices (the
// container has none), so it cannot show what a Set does to a touchpad; this
// service answers as KWin 5.27 (or 6) does: org.kde.KWin owns
// /org/kde/KWin/InputDevice (org.kde.KWin.InputDeviceManager, devicesSysNames
// and deviceAdded) and one org.kde.KWin.InputDevice per device, whose Set of a
// setting the device lacks succeeds and changes nothing.
#ifndef HIDPREFS_TESTS_KDE_KWIN_STAND_IN_H
#define HIDPREFS_TESTS_KDE_KWIN_STAND_IN_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace hidtest::kde {

struct FakeDevice {
    std::string sysName;
    std::string name;
    uint32_t vendor = 0;
    uint32_t product = 0;
    bool touchpad = true;
    int tapFingerCount = 3;    // 0: a touchpad that cannot tap
    bool supportsRest = true;  // two-finger scroll, click methods, typing filter, off with a mouse
    std::map<std::string, bool> switches;  // the writable properties' values
    bool refusesSets = false;  // every Set answered with an error
    bool hangsOnSet = false;   // KWin stops answering at the first Set (until the stand-in goes)
    bool gone = false;         // listed, but unplugged before its object is asked
};

// A touchpad that has every setting, one that cannot tap, and a mouse.
FakeDevice fullTouchpad();
FakeDevice taplessTouchpad();
FakeDevice mouse();

struct SetCall {
    std::string sysName;
    std::string property;
    bool value;
    bool operator==(const SetCall &) const = default;
};

class KWinStandIn {
public:
    // Owns org.kde.KWin on the bus of DBUS_SESSION_BUS_ADDRESS with
    // `devices`; `plasma6` gives the devices disableEventsOnExternalMouse.
    KWinStandIn(std::vector<FakeDevice> devices, bool plasma6);
    ~KWinStandIn();
    KWinStandIn(const KWinStandIn &) = delete;
    KWinStandIn &operator=(const KWinStandIn &) = delete;

    bool running() const { return connection_ != nullptr; }
    // Plugs a device in: its object appears and deviceAdded is sent.
    void addDevice(FakeDevice device);
    // Every Set received, in order.
    std::vector<SetCall> sets();
    std::vector<SetCall> setsOn(const std::string &sysName);
    // How many times the devices have been listed (devicesSysNames read).
    size_t listings();
    // A writable property's value now.
    bool value(const std::string &sysName, const std::string &property);
    void setValue(const std::string &sysName, const std::string &property, bool on);

private:
    struct Registered {
        KWinStandIn *owner;
        std::string sysName;
        unsigned id;
    };
    void runInService(const std::function<void()> &task);
    void registerDevice(const std::string &sysName);
    FakeDevice *find(const std::string &sysName);  // with mutex_ held

    static GVariant *getProperty(GDBusConnection *, const char *, const char *, const char *,
                                 const char *, GError **, gpointer);
    static gboolean setProperty(GDBusConnection *, const char *, const char *, const char *,
                                const char *, GVariant *, GError **, gpointer);
    static GVariant *getManagerProperty(GDBusConnection *, const char *, const char *, const char *,
                                        const char *, GError **, gpointer);

    std::mutex mutex_;
    std::condition_variable ending_;
    bool ended_ = false;
    std::vector<FakeDevice> devices_;
    std::vector<SetCall> sets_;
    size_t listings_ = 0;
    bool plasma6_;
    GDBusConnection *connection_ = nullptr;
    GDBusNodeInfo *deviceInfo_ = nullptr;
    GDBusNodeInfo *managerInfo_ = nullptr;
    GMainContext *context_ = nullptr;
    GMainLoop *loop_ = nullptr;
    std::thread thread_;
    std::list<Registered> registered_;
    unsigned managerId_ = 0;
};

}  // namespace hidtest::kde

#endif
