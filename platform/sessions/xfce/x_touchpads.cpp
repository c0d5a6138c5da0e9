#include "x_touchpads.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "xfce_map.h"

namespace xfce {
namespace {

// A device can leave between the listing and the reading of its properties;
// Xlib's default answer to the BadDevice that follows is to end the process.
// The trap takes the errors of this module's own display while it is set and
// hands any other display's errors to the handler it replaced.
Display *trappedDisplay = nullptr;
bool trapCaught = false;
XErrorHandler previousHandler = nullptr;

int onXError(Display *display, XErrorEvent *event) {
    if (display == trappedDisplay) {
        trapCaught = true;
        return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display *display) : display_(display) {
        XSync(display_, False);
        trappedDisplay = display_;
        trapCaught = false;
        previousHandler = XSetErrorHandler(onXError);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previousHandler);
        trappedDisplay = nullptr;
    }
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    // Whether a request since the last call failed.
    bool failed() {
        XSync(display_, False);
        return std::exchange(trapCaught, false);
    }

private:
    Display *display_;
};

// A broken connection goes first to the process's I/O error handler, and
// Xlib's default one ends the process. While the module has a display open,
// a handler of its own answers for that display (so that the display's exit
// handler below runs instead) and hands every other display to the handler
// it replaced.
std::mutex ownDisplaysLock;
std::set<Display *> ownDisplays;
XIOErrorHandler previousIOHandler = nullptr;

int onXIOError(Display *display) {
    XIOErrorHandler previous;
    {
        std::lock_guard<std::mutex> lock(ownDisplaysLock);
        if (ownDisplays.count(display)) return 0;
        previous = previousIOHandler;
    }
    return previous ? previous(display) : 0;
}

void own(Display *display) {
    std::lock_guard<std::mutex> lock(ownDisplaysLock);
    if (ownDisplays.empty()) previousIOHandler = XSetIOErrorHandler(onXIOError);
    ownDisplays.insert(display);
}

void disown(Display *display) {
    std::lock_guard<std::mutex> lock(ownDisplaysLock);
    ownDisplays.erase(display);
    if (!ownDisplays.empty()) return;
    // Put the earlier handler back unless the program has set one since.
    XIOErrorHandler current = XSetIOErrorHandler(previousIOHandler);
    if (current != onXIOError) XSetIOErrorHandler(current);
    previousIOHandler = nullptr;
}

std::optional<Items> integerProperty(Display *display, int device, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XIGetProperty(display, device, property, 0, 64, False, XA_INTEGER, &type, &format, &count,
                      &after, &data) != Success)
        return std::nullopt;
    std::optional<Items> items;
    if (type == XA_INTEGER && count > 0) {
        items.emplace();
        for (unsigned long i = 0; i < count; ++i) {
            if (format == 8)
                items->push_back(reinterpret_cast<signed char *>(data)[i]);
            else if (format == 16)
                items->push_back(reinterpret_cast<short *>(data)[i]);
            else
                items->push_back(static_cast<int32_t>(reinterpret_cast<long *>(data)[i]));
        }
    }
    if (data) XFree(data);
    return items;
}

// Every X property the mapping reads.
std::set<std::string> mappedProperties() {
    std::set<std::string> names{kTouchpadMarker};
    for (const Row &row : rows()) {
        if (row.kind == Kind::Milliseconds) continue;
        names.insert(row.property);
        if (row.available) names.insert(row.available);
        if (row.fallback) names.insert(row.fallback);
    }
    return names;
}

}  // namespace

const Items *Touchpad::property(const char *name) const {
    auto found = properties.find(name);
    return found == properties.end() ? nullptr : &found->second;
}

std::unique_ptr<XTouchpads> XTouchpads::open(std::string &why) {
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name) {
        why = "no X display (DISPLAY is not set)";
        return nullptr;
    }
    Display *display = XOpenDisplay(name);
    if (!display) {
        why = std::string("the X display ") + name + " cannot be opened";
        return nullptr;
    }
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        why = std::string("the X display ") + name + " has no XInput 2";
        return nullptr;
    }
    std::unique_ptr<XTouchpads> touchpads(new XTouchpads(display));
    // Xlib ends the process when a display's connection breaks, unless the
    // display has an exit handler of its own: the settings program goes on
    // without the X server (xfconf is still there).
    XSetIOErrorExitHandler(display, onConnectionLost, touchpads.get());
    own(display);
    return touchpads;
}

void XTouchpads::onConnectionLost(Display *, void *self) {
    static_cast<XTouchpads *>(self)->lost_ = true;
}

XTouchpads::~XTouchpads() {
    XCloseDisplay(display_);
    disown(display_);
}

std::optional<std::vector<Touchpad>> XTouchpads::list() {
    static const std::set<std::string> wanted = mappedProperties();
    if (lost_) return std::nullopt;
    std::vector<Touchpad> touchpads;
    ErrorTrap trap(display_);
    // Atoms nobody has made yet belong to no device. One round trip for all.
    std::vector<char *> names;
    for (const std::string &name : wanted) names.push_back(const_cast<char *>(name.c_str()));
    std::vector<Atom> found(names.size(), None);
    XInternAtoms(display_, names.data(), static_cast<int>(names.size()), True, found.data());
    if (trap.failed()) return std::nullopt;
    std::map<Atom, std::string> atoms;
    for (size_t i = 0; i < names.size(); ++i)
        if (found[i] != None) atoms.emplace(found[i], names[i]);

    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(display_, XIAllDevices, &count);
    if (trap.failed() || !devices) {
        if (devices) XIFreeDeviceInfo(devices);
        return std::nullopt;
    }
    std::set<std::string> nodes;
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo &device = devices[i];
        if (device.use != XISlavePointer && device.use != XIFloatingSlave) continue;
        int carried = 0;
        Atom *properties = XIListProperties(display_, device.deviceid, &carried);
        Touchpad touchpad;
        touchpad.name = device.name;
        touchpad.node = nodeName(device.name);
        for (int p = 0; p < carried; ++p) {
            auto mapped = atoms.find(properties[p]);
            if (mapped == atoms.end()) continue;
            if (std::optional<Items> items =
                    integerProperty(display_, device.deviceid, properties[p]))
                touchpad.properties.emplace(mapped->second, std::move(*items));
        }
        if (properties) XFree(properties);
        // A device gone meanwhile is left out, not read half.
        if (trap.failed() || !touchpad.property(kTouchpadMarker)) continue;
        // Two devices of one name share a node: xfsettingsd gives both its values.
        if (nodes.insert(touchpad.node).second) touchpads.push_back(std::move(touchpad));
    }
    XIFreeDeviceInfo(devices);
    if (lost_) return std::nullopt;
    return touchpads;
}

bool XTouchpads::settingsDaemonRuns() {
    if (lost_) return false;
    std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display_));
    Atom atom = XInternAtom(display_, selection.c_str(), False);
    return atom != None && XGetSelectionOwner(display_, atom) != None;
}

}  // namespace xfce
