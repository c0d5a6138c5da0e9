// SPDX-License-Identifier: MIT
#include "kwin_stand_in.h"

#include <algorithm>
#include <future>

namespace hidtest::kde {
namespace {

// Puts a fake KWin input device service on the session bus and records what clients do to it. The
// constructor opens a connection, starts a service thread and exports a manager object plus one
// object per device; clients' property reads and writes then reach the static callbacks on that
// thread. Tests look at and change the same device list, switch values and recorded sets from
// their own thread, so both sides take mutex_. Work that touches D-Bus objects goes through
// runInService, which must be called without holding mutex_, since the callbacks need it. The
// destructor first frees a callback that may be hanging and then takes everything down.
constexpr char kManagerPath[] = "/org/kde/KWin/InputDevice";

constexpr char kManagerXml[] = R"(<node>
  <interface name="org.kde.KWin.InputDeviceManager">
    <property name="devicesSysNames" type="as" access="read"/>
    <signal name="deviceAdded"><arg name="sysName" type="s"/></signal>
    <signal name="deviceRemoved"><arg name="sysName" type="s"/></signal>
  </interface>
</node>)";

// The part of KWin's org.kde.KWin.InputDevice the module uses.
std::string deviceXml(bool plasma6) {
    std::string xml = R"(<node><interface name="org.kde.KWin.InputDevice">
    <property name="sysName" type="s" access="read"/>
    <property name="name" type="s" access="read"/>
    <property name="vendor" type="u" access="read"/>
    <property name="product" type="u" access="read"/>
    <property name="touchpad" type="b" access="read"/>
    <property name="pointer" type="b" access="read"/>
    <property name="tapFingerCount" type="i" access="read"/>
    <property name="supportsScrollTwoFinger" type="b" access="read"/>
    <property name="supportsClickMethodAreas" type="b" access="read"/>
    <property name="supportsClickMethodClickfinger" type="b" access="read"/>
    <property name="supportsDisableWhileTyping" type="b" access="read"/>
    <property name="supportsDisableEventsOnExternalMouse" type="b" access="read"/>
    <property name="tapToClick" type="b" access="readwrite"/>
    <property name="tapAndDrag" type="b" access="readwrite"/>
    <property name="tapDragLock" type="b" access="readwrite"/>
    <property name="scrollTwoFinger" type="b" access="readwrite"/>
    <property name="clickMethodAreas" type="b" access="readwrite"/>
    <property name="clickMethodClickfinger" type="b" access="readwrite"/>
    <property name="disableWhileTyping" type="b" access="readwrite"/>)";
    // GDBus answers only for properties named in this XML. Without Plasma 6, a read or write of
    // disableEventsOnExternalMouse is refused before it reaches getProperty or setProperty,
    // although the switch map has an entry for it.
    if (plasma6)
        xml += R"(<property name="disableEventsOnExternalMouse" type="b" access="readwrite"/>)";
    return xml + "</interface></node>";
}

const char *const kSwitches[] = {"tapToClick",         "tapAndDrag",
                                 "tapDragLock",        "scrollTwoFinger",
                                 "clickMethodAreas",   "clickMethodClickfinger",
                                 "disableWhileTyping", "disableEventsOnExternalMouse"};

// Gives the device an entry, initially off, for each known switch. emplace leaves existing entries
// alone, so a value the caller preset, such as tapToClick on, survives.
FakeDevice withSwitches(FakeDevice device) {
    for (const char *name : kSwitches) device.switches.emplace(name, false);
    return device;
}

// Whether the device carries the setting out, as libinput would tell KWin.
bool supports(const FakeDevice &device, const std::string &property) {
    // The tap settings depend on the finger count and the others on supportsRest. With a count of
    // 0 and supportsRest true, tapToClick is unsupported while scrollTwoFinger is supported.
    if (property.rfind("tap", 0) == 0) return device.tapFingerCount > 0;
    return device.supportsRest;
}

// The object path ends in the sysName, so "event3" is served at /org/kde/KWin/InputDevice/event3.
std::string pathOf(const std::string &sysName) { return std::string(kManagerPath) + "/" + sysName; }

// Returning G_SOURCE_REMOVE makes the task run once; otherwise the loop would call it again after
// the std::function it points to is gone.
gboolean runTask(gpointer data) {
    (*static_cast<std::function<void()> *>(data))();
    return G_SOURCE_REMOVE;
}

}  // namespace

FakeDevice fullTouchpad() {
    return withSwitches({"event3", "Stand-in [KWin] Touchpad", 1267, 12345, true, 3, true, {}});
}

// Sets of its tap settings succeed and are recorded but change nothing, while its other settings
// do change.
FakeDevice taplessTouchpad() {
    return withSwitches({"event4", "Tapless Touchpad", 2, 7, true, 0, true, {}});
}

// Neither a touchpad nor able to carry out any switch, so a set on it is recorded and has no
// effect.
FakeDevice mouse() {
    return withSwitches({"event5", "Stand-in Mouse", 1133, 49271, false, 0, false, {}});
}

// If there is no bus address or the connection fails, construction stops before the thread, loop
// and objects exist. The destructor relies on a null connection_ meaning just that.
KWinStandIn::KWinStandIn(std::vector<FakeDevice> devices, bool plasma6)
    : devices_(std::move(devices)), plasma6_(plasma6) {
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!connection_) return;
    // Losing the bus must not end the test process.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    deviceInfo_ = g_dbus_node_info_new_for_xml(deviceXml(plasma6_).c_str(), nullptr);
    managerInfo_ = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
        // GDBus delivers an object's calls to the context that was the thread default when it was
        // registered. Pushing context_ here is what ties the objects registered in runInService to
        // this thread.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    // Objects are registered on the service thread, so that their calls are
    // answered there while the test thread waits in the module's calls.
    runInService([this] {
        static const GDBusInterfaceVTable manager = {nullptr, getManagerProperty, nullptr, {}};
        managerId_ = g_dbus_connection_register_object(connection_, kManagerPath,
                                                       managerInfo_->interfaces[0], &manager, this,
                                                       nullptr, nullptr);
        for (const FakeDevice &device : devices_) {
            // A device marked gone still appears in the manager's list but has no object, so a
            // client that follows the list gets an error at its path.
            if (!device.gone) registerDevice(device.sysName);
        }
    });
    GVariant *reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.KWin", 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

KWinStandIn::~KWinStandIn() {
    if (!connection_) return;
    {
        // ended_ is set under the mutex so that a setProperty about to wait cannot miss the
        // change. This has to come before runInService: a hanging setProperty holds the service
        // thread, and the task below would never run.
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ending_.notify_all();
    // Unregistering on the service thread means no callback is in the middle of using a Registered
    // entry.
    runInService([this] {
        for (const Registered &object : registered_)
            g_dbus_connection_unregister_object(connection_, object.id);
        g_dbus_connection_unregister_object(connection_, managerId_);
    });
    // The task above has already run in the loop, so the loop is known to be running. A quit sent
    // before g_main_loop_run started would be lost and join would not return.
    g_main_loop_quit(loop_);
    thread_.join();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    // Whatever the connection left queued for the service context.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_dbus_node_info_unref(deviceInfo_);
    g_dbus_node_info_unref(managerInfo_);
}

// Runs the task on the service thread and blocks until it is done, which lets tasks capture the
// caller's locals by reference. While a setProperty hangs, the caller waits here too.
void KWinStandIn::runInService(const std::function<void()> &task) {
    std::promise<void> done;
    std::function<void()> wrapped = [&] {
        task();
        done.set_value();
    };
    std::future<void> finished = done.get_future();
    // The wrapper is passed by address, so it has to outlive the call; waiting on the future below
    // ensures that the task has finished with it.
    g_main_context_invoke(context_, runTask, &wrapped);
    finished.wait();
}

void KWinStandIn::registerDevice(const std::string &sysName) {
    static const GDBusInterfaceVTable device = {nullptr, getProperty, setProperty, {}};
    // The address of this entry becomes the callbacks' user data, so registered_ must not move or
    // drop entries while their objects are registered.
    Registered &object = registered_.emplace_back(Registered{this, sysName, 0});
    object.id = g_dbus_connection_register_object(connection_, pathOf(sysName).c_str(),
                                                  deviceInfo_->interfaces[0], &device, &object,
                                                  nullptr, nullptr);
}

// The device is stored before its object is registered, so a read that follows finds it. The lock
// is released before runInService, because a callback waiting for it would keep the service thread
// from reaching the task.
void KWinStandIn::addDevice(FakeDevice device) {
    std::string sysName = device.sysName;
    {
        std::lock_guard lock(mutex_);
        devices_.push_back(withSwitches(std::move(device)));
    }
    runInService([&] {
        registerDevice(sysName);
        // Emitted after registration, so a client reacting to deviceAdded finds the object already
        // there.
        g_dbus_connection_emit_signal(connection_, nullptr, kManagerPath,
                                      "org.kde.KWin.InputDeviceManager", "deviceAdded",
                                      g_variant_new("(s)", sysName.c_str()), nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    });
}

std::vector<SetCall> KWinStandIn::sets() {
    std::lock_guard lock(mutex_);
    return sets_;
}

// Filters a copy, keeping the order in which the sets arrived; the record itself is untouched.
std::vector<SetCall> KWinStandIn::setsOn(const std::string &sysName) {
    std::vector<SetCall> all = sets();
    std::erase_if(all, [&](const SetCall &call) { return call.sysName != sysName; });
    return all;
}

bool KWinStandIn::value(const std::string &sysName, const std::string &property) {
    std::lock_guard lock(mutex_);
    FakeDevice *device = find(sysName);
    // An unknown device reads as off. Looking up an unknown property also gives off, and adds it
    // to the device's map.
    return device && device->switches[property];
}

// Changes the stored value directly, as if from outside the client: it is not recorded in sets_,
// ignores whether the device supports the setting and does not adjust the other click method.
void KWinStandIn::setValue(const std::string &sysName, const std::string &property, bool on) {
    std::lock_guard lock(mutex_);
    if (FakeDevice *device = find(sysName)) device->switches[property] = on;
}

size_t KWinStandIn::listings() {
    std::lock_guard lock(mutex_);
    return listings_;
}

// The caller must hold mutex_ and use the pointer only while it does, since addDevice can move the
// elements. With duplicate names the first device wins.
FakeDevice *KWinStandIn::find(const std::string &sysName) {
    auto found = std::find_if(devices_.begin(), devices_.end(),
                              [&](const FakeDevice &device) { return device.sysName == sysName; });
    return found == devices_.end() ? nullptr : &*found;
}

GVariant *KWinStandIn::getManagerProperty(GDBusConnection *, const char *, const char *,
                                          const char *, const char *, GError **, gpointer data) {
    auto *self = static_cast<KWinStandIn *>(data);
    std::lock_guard lock(self->mutex_);
    // Counts each read of the device list, so tests can tell how often a client listed the
    // devices. The property name is not checked because the manager has just one.
    ++self->listings_;
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE_STRING_ARRAY);
    for (const FakeDevice &device : self->devices_)
        g_variant_builder_add(&names, "s", device.sysName.c_str());
    return g_variant_builder_end(&names);
}

GVariant *KWinStandIn::getProperty(GDBusConnection *, const char *, const char *, const char *,
                                   const char *property, GError **error, gpointer data) {
    auto *object = static_cast<Registered *>(data);
    std::lock_guard lock(object->owner->mutex_);
    const FakeDevice *device = object->owner->find(object->sysName);
    std::string name(property);
    if (!device) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no device %s",
                    object->sysName.c_str());
        return nullptr;
    }
    if (name == "sysName") return g_variant_new_string(device->sysName.c_str());
    if (name == "name") return g_variant_new_string(device->name.c_str());
    if (name == "vendor") return g_variant_new_uint32(device->vendor);
    if (name == "product") return g_variant_new_uint32(device->product);
    if (name == "touchpad") return g_variant_new_boolean(device->touchpad);
    if (name == "pointer") return g_variant_new_boolean(TRUE);
    if (name == "tapFingerCount") return g_variant_new_int32(device->tapFingerCount);
    // Every supports property gives the same answer, supportsRest; tapping is reported through
    // tapFingerCount instead.
    if (name.rfind("supports", 0) == 0) return g_variant_new_boolean(device->supportsRest);
    auto found = device->switches.find(name);
    return g_variant_new_boolean(found != device->switches.end() && found->second);
}

gboolean KWinStandIn::setProperty(GDBusConnection *, const char *, const char *, const char *,
                                  const char *property, GVariant *value, GError **error,
                                  gpointer data) {
    auto *object = static_cast<Registered *>(data);
    KWinStandIn *self = object->owner;
    std::unique_lock lock(self->mutex_);
    FakeDevice *device = self->find(object->sysName);
    if (!device) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no device %s",
                    object->sysName.c_str());
        return FALSE;
    }
    std::string name(property);
    // GDBus has already checked the value against the type in the XML, so it is a boolean here.
    bool on = g_variant_get_boolean(value);
    // Recorded before any outcome is decided, so sets() also includes calls that hang, are refused
    // or have no effect.
    self->sets_.push_back({device->sysName, name, on});
    // Waiting gives up mutex_, so tests can still call sets() or value() meanwhile. The call ends
    // only at destruction, and the switch keeps its old value.
    if (device->hangsOnSet) {
        // The service thread is held here, so nothing on the bus is answered.
        self->ending_.wait(lock, [self] { return self->ended_; });
        return TRUE;
    }
    if (device->refusesSets) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "%s may not be set now",
                    property);
        return FALSE;
    }
    // As KWin: a setting the device lacks is accepted and nothing happens.
    if (!supports(*device, name)) return TRUE;
    // One click method at a time: selecting one leaves the other, turning
    // one off selects the other.
    if (name == "clickMethodAreas" || name == "clickMethodClickfinger") {
        const char *other =
            name == "clickMethodAreas" ? "clickMethodClickfinger" : "clickMethodAreas";
        // Starting with both off, setting clickMethodAreas to false turns clickMethodClickfinger
        // on. After any such set exactly one of the two is on.
        device->switches[name] = on;
        device->switches[other] = !on;
        return TRUE;
    }
    device->switches[name] = on;
    return TRUE;
}

}  // namespace hidtest::kde
