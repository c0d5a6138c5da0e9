// SPDX-License-Identifier: MIT
#include "x_touchpads.h"

#include <algorithm>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace xdevices {
namespace {

// Finds the touchpads of an X server and reads and writes their integer properties over one
// connection. XTouchpads::list turns property names into atoms through atomsOf, walks the devices
// and reads each match with integerProperty; set takes a Touchpad from such a list, writes in the
// format recorded there and uses integerProperty again to compare. Errors are collected by the
// display object, so they are cleared before a group of requests and taken after it, and that
// order ties an error to its cause. The atom cache known_ is shared by atomsOf and xsettingsOwner.
std::optional<Property> integerProperty(Display *display, int device, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The length counts 4-byte units, so at most 256 bytes are read: 64 items of 32 bits or 256 of
    // 8 bits.
    if (XIGetProperty(display, device, property, 0, 64, False, XA_INTEGER, &type, &format, &count,
                      &after, &data) != Success)
        return std::nullopt;
    std::optional<Property> read;
    // A property of another type answers with that type and no items, so it ends as nullopt, like
    // an empty one.
    if (type == XA_INTEGER && count > 0) {
        read.emplace();
        read->format = format;
        for (unsigned long i = 0; i < count; ++i) {
            // Items are read as signed: the byte 0xFF becomes -1.
            if (format == 8)
                read->items.push_back(reinterpret_cast<signed char *>(data)[i]);
            else if (format == 16)
                read->items.push_back(reinterpret_cast<short *>(data)[i]);
            else
                read->items.push_back(reinterpret_cast<int32_t *>(data)[i]);
        }
    }
    if (data) XFree(data);
    return read;
}

}  // namespace

// The pointer leads into this touchpad's own map and is good only as long as that entry exists;
// null means the property was not read from the device.
const Items *Touchpad::property(const char *name) const {
    auto found = properties.find(name);
    return found == properties.end() ? nullptr : &found->second.items;
}

std::string itemsText(const Items &items) {
    std::string text;
    for (int32_t item : items) {
        // Text is empty only before the first item, so {1, 0, 0} gives "1, 0, 0" and no items give
        // an empty string.
        if (!text.empty()) text += ", ";
        text += std::to_string(item);
    }
    return text;
}

std::unique_ptr<XTouchpads> XTouchpads::open(std::string &why) {
    std::unique_ptr<XDisplay> display = XDisplay::open(why);
    if (!display) return nullptr;
    // The version goes both ways: 2.0 is what this client offers, and the server's answer
    // overwrites it.
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display->get(), "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display->get(), &major, &minor) != Success) {
        why = "the X display " + display->name() + " has no XInput 2";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<XTouchpads>(new XTouchpads(std::move(display)));
}

bool XTouchpads::atomsOf(const std::set<std::string> &names, std::map<Atom, std::string> &atoms) {
    // Atoms nobody has made yet belong to no device. One round trip for all
    // those not known.
    std::vector<char *> asked;
    // The pointers borrow the strings in `names`, which must stay unchanged until the emplace
    // below; the cast is there because Xlib takes non-const names.
    for (const std::string &name : names)
        if (!known_.count(name)) asked.push_back(const_cast<char *>(name.c_str()));
    if (!asked.empty()) {
        std::vector<Atom> found(asked.size(), None);
        // True asks for existing atoms only and leaves None for the others. The returned status is
        // ignored, since it is zero as soon as one name is missing.
        XInternAtoms(display_->get(), asked.data(), static_cast<int>(asked.size()), True,
                     found.data());
        if (display_->takeAnsweredError() || lost()) return false;
        for (size_t i = 0; i < asked.size(); ++i)
            if (found[i] != None) known_.emplace(asked[i], found[i]);
    }
    // The cache may hold names from earlier calls, so only those asked for now are copied out.
    for (const std::string &name : names) {
        auto atom = known_.find(name);
        if (atom != known_.end()) atoms.emplace(atom->second, name);
    }
    return true;
}

// An empty vector means that the server answered and has no touchpad; nullopt means that it could
// not be asked.
std::optional<std::vector<Touchpad>> XTouchpads::list(const std::set<std::string> &wanted) {
    if (lost()) return std::nullopt;
    Display *x = display_->get();
    std::set<std::string> names = wanted;
    // The marker is needed to recognise a touchpad, so it is looked up, and returned among the
    // properties, even if the caller did not want it.
    names.insert(kTouchpadMarker);
    display_->clearErrors();
    std::map<Atom, std::string> atoms;
    if (!atomsOf(names, atoms)) return std::nullopt;

    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(x, XIAllDevices, &count);
    if (display_->takeAnsweredError() || !devices) {
        if (devices) XIFreeDeviceInfo(devices);
        return std::nullopt;
    }
    std::vector<Touchpad> touchpads;
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo &device = devices[i];
        // Master devices and attached keyboards are passed over; a floating slave is one detached
        // from its master, and the marker test decides whether it is a touchpad.
        if (device.use != XISlavePointer && device.use != XIFloatingSlave) continue;
        int carried = 0;
        Atom *properties = XIListProperties(x, device.deviceid, &carried);
        Touchpad touchpad;
        touchpad.id = device.deviceid;
        touchpad.name = device.name;
        // A device without the marker is no touchpad: its properties are not read.
        Atom *end = properties ? properties + carried : properties;
        if (std::find_if(properties, end, [&](Atom atom) {
                auto mapped = atoms.find(atom);
                return mapped != atoms.end() && mapped->second == kTouchpadMarker;
            }) == end)
            carried = 0;
        for (int p = 0; p < carried; ++p) {
            auto mapped = atoms.find(properties[p]);
            if (mapped == atoms.end()) continue;
            if (std::optional<Property> read = integerProperty(x, device.deviceid, properties[p]))
                touchpad.properties.emplace(mapped->second, std::move(*read));
        }
        if (properties) XFree(properties);
        // A device gone meanwhile is left out, not read half: each of its
        // requests was answered, so its errors are in.
        if (display_->takeAnsweredError() || !touchpad.property(kTouchpadMarker)) continue;
        touchpads.push_back(std::move(touchpad));
    }
    XIFreeDeviceInfo(devices);
    // A connection that broke during the walk would give a shortened list, so the whole result is
    // dropped.
    if (lost()) return std::nullopt;
    return touchpads;
}

// Writes, then reads back: nullopt is success, and a string is the reason for failure. The
// property must have been among those wanted when the touchpad was listed, because its format
// comes from that entry.
std::optional<std::string> XTouchpads::set(const Touchpad &touchpad, const std::string &property,
                                           const Items &items) {
    if (lost()) return std::string("the connection to the X server is lost");
    auto declared = touchpad.properties.find(property);
    if (declared == touchpad.properties.end())
        return "the device has no \"" + property + "\"";
    Display *x = display_->get();
    display_->clearErrors();
    Atom atom = XInternAtom(x, property.c_str(), False);
    int format = declared->second.format;
    // XInput 2 takes the items packed, 32-bit ones too (unlike a window
    // property's longs).
    std::vector<signed char> bytes;
    // Only the vector that fits the format is filled; all three live to the end of the call
    // because `data` points into one of them.
    std::vector<short> shorts;
    std::vector<int32_t> longs;
    unsigned char *data;
    if (format == 8) {
        // Narrowing keeps the low bits: 300 becomes 44 here, and the comparison at the end, made
        // with the caller's 300, then reports that the device holds 44.
        for (int32_t item : items) bytes.push_back(static_cast<signed char>(item));
        data = reinterpret_cast<unsigned char *>(bytes.data());
    } else if (format == 16) {
        for (int32_t item : items) shorts.push_back(static_cast<short>(item));
        data = reinterpret_cast<unsigned char *>(shorts.data());
    } else {
        for (int32_t item : items) longs.push_back(item);
        data = reinterpret_cast<unsigned char *>(longs.data());
    }
    XIChangeProperty(x, touchpad.id, atom, XA_INTEGER, format, XIPropModeReplace, data,
                     static_cast<int>(items.size()));
    // Taken before the read-back, so a refused write is reported as the server's error and not as
    // a difference in values.
    if (std::optional<std::string> error = display_->takeError()) return error;
    if (lost()) return std::string("the connection to the X server is lost");
    std::optional<Property> after = integerProperty(x, touchpad.id, atom);
    if (std::optional<std::string> error = display_->takeError()) return error;
    if (!after) return std::string("the device no longer has it");
    // Length counts as well as values: {1} does not equal {1, 0}.
    if (after->items != items) return "the device holds " + itemsText(after->items);
    return std::nullopt;
}

unsigned long XTouchpads::xsettingsOwner() {
    if (lost()) return None;
    Display *x = display_->get();
    // The selection is named for the screen: screen 0 gives "_XSETTINGS_S0".
    std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(x));
    auto known = known_.find(selection);
    // False creates a missing atom, unlike the lookup in atomsOf, so the selection can be asked
    // about before any manager has run.
    Atom atom = known != known_.end() ? known->second : XInternAtom(x, selection.c_str(), False);
    if (atom == None) return None;
    known_.emplace(selection, atom);
    return XGetSelectionOwner(x, atom);
}

}  // namespace xdevices
