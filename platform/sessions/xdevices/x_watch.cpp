// SPDX-License-Identifier: MIT
#include "x_watch.h"

#include <poll.h>

#include <cerrno>
#include <map>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace xdevices {
namespace {

// Asks for property changes of the XSETTINGS manager's window, when one runs.
Window followManager(XTouchpads &x) {
    Window owner = x.xsettingsOwner();
    if (owner != None) {
        // Clears what earlier requests left, so that an error taken below is put down to the
        // XSelectInput.
        x.display().clearErrors();
        XSelectInput(x.display().get(), owner, PropertyChangeMask);
        // The manager may have gone meanwhile: its window then has no events.
        if (x.display().takeError()) owner = None;
    }
    // None makes the PropertyNotify test in watchX match no event until a manager announces
    // itself.
    return owner;
}

}  // namespace

// Selects its events once, then alternates between emptying Xlib's queue and sleeping in poll.
// Both kinds of handler run on the calling thread, and the first to answer true ends the watch.
bool watchX(XTouchpads &x, const XWatch &watch) {
    Display *display = x.display().get();
    int opcode = 0, event = 0, error = 0;
    if (x.lost() || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return false;
    Window root = DefaultRootWindow(display);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_PropertyEvent);
    XISetMask(bits, XI_HierarchyChanged);
    XIEventMask mask{XIAllDevices, sizeof bits, bits};
    XISelectEvents(display, root, &mask, 1);
    Atom manager = XInternAtom(display, "MANAGER", False);
    Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    std::map<Atom, bool> watched;
    // Creates missing atoms, so a property no device has had yet is still recognised when a device
    // brings it later.
    for (const std::string &name : watch.properties)
        watched[XInternAtom(display, name.c_str(), False)] = true;
    Window owner = None;
    if (watch.xsettings) {
        // A manager that starts announces itself on the root window.
        XSelectInput(display, root, StructureNotifyMask);
        // Looked up after the root window selection: a manager starting in between is either found
        // here or announced by an event.
        owner = followManager(x);
    }
    XFlush(display);

    // Entry 0 is the display, so entry i belongs to watch.fds[i - 1].
    std::vector<pollfd> fds{{ConnectionNumber(display), POLLIN, 0}};
    for (const WatchedFd &watched : watch.fds) fds.push_back({watched.fd, POLLIN, 0});
    while (!x.lost()) {
        // Events already read into Xlib's queue do not wake poll, so they must be handled before
        // sleeping; XPending also sends requests still buffered.
        while (!x.lost() && XPending(display) > 0) {
            XEvent next;
            XNextEvent(display, &next);
            bool tell = false;
            if (next.type == GenericEvent && next.xcookie.extension == opcode &&
                XGetEventData(display, &next.xcookie)) {
                if (next.xcookie.evtype == XI_PropertyEvent) {
                    auto *changed = static_cast<XIPropertyEvent *>(next.xcookie.data);
                    tell = watched.count(changed->property) > 0;
                } else if (next.xcookie.evtype == XI_HierarchyChanged) {
                    auto *changed = static_cast<XIHierarchyEvent *>(next.xcookie.data);
                    // A device that comes may carry other values without a property event for
                    // them, so its arrival is told as a change.
                    tell = (changed->flags & (XISlaveAdded | XIDeviceEnabled)) != 0;
                }
                XFreeEventData(display, &next.xcookie);
            } else if (watch.xsettings && next.type == PropertyNotify &&
                       next.xproperty.window == owner && next.xproperty.atom == settings) {
                tell = true;
            } else if (watch.xsettings && next.type == ClientMessage &&
                       next.xclient.message_type == manager) {
                // A new manager has a new window, which needs its own selection; without it later
                // changes of its settings would go unseen.
                owner = followManager(x);
                tell = true;
            }
            // Ending here leaves the remaining queued events unhandled.
            if (tell && watch.changed()) return true;
        }
        // poll has no time limit, so a loss noticed while emptying the queue has to end the loop
        // first.
        if (x.lost()) break;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Hang-ups and errors reach the handler too. One that answers false should have consumed
        // its input, or poll returns again at once.
        for (size_t i = 1; i < fds.size(); ++i)
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && watch.fds[i - 1].readable())
                return true;
        // A broken connection reads as readable; XPending then finds it.
        if (fds[0].revents & (POLLHUP | POLLERR)) XPending(display);
    }
    return false;
}

std::unique_ptr<XTouchpads> openWatchDisplay(const HIDSessionHost &host) {
    std::string why;
    std::unique_ptr<XTouchpads> x = XTouchpads::open(why);
    if (!x) host.say(host.context, ("the X server cannot be watched for changes: " + why).c_str());
    return x;
}

HIDStatus watchXSaid(const HIDSessionHost &host, XTouchpads &x, const XWatch &watch) {
    // Only a handler ending the watch counts as success; false becomes an error status.
    if (watchX(x, watch)) return HID_STATUS_SUCCESS;
    host.say(host.context, "the connection to the X server was lost while watching for changes");
    return HID_STATUS_ERROR;
}

}  // namespace xdevices
