// SPDX-License-Identifier: MIT
#include "x_loss.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "owned_fd.h"
#include "socket_watch.h"
#include "x_display.h"

namespace xdevices {
namespace {

// Waits on one poll for a caller's wake descriptor, a countdown, an inotify watch on the X socket
// folder and the X connection itself, and tells a callback when devices appear, when the display
// goes and when it returns. openWatched makes the connection and selects the device events,
// deviceCame sorts those events, and watchLoss runs the loop around both. The state they share is
// Watched: a null display there means the server is gone, and it decides which descriptors are
// polled. The folder watch has to exist before the first attempt to open the display.
constexpr char kSocketFolder[] = "/tmp/.X11-unix";
// The trailing space belongs to the match: nine characters are compared, so "libinput Tapping
// Enabled" fits and a name such as "libinputs" does not.
constexpr char kDriverPrefix[] = "libinput ";

using Fd = sdk::OwnedFd;

// "X0" for ":0", ":0.1" or "unix:0"; empty for a display on another host.
std::string socketName(const char *display) {
    if (!display) return {};
    std::string name(display);
    // The last colon is taken, so a host that itself contains colons stays whole in `host` and is
    // refused below.
    size_t colon = name.rfind(':');
    if (colon == std::string::npos) return {};
    std::string host = name.substr(0, colon);
    if (!host.empty() && host != "unix") return {};
    std::string number = name.substr(colon + 1);
    // For ":0.1" the number is "0.1", cut to "0", giving "X0"; without a dot find() gives npos and
    // the whole number stays.
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
    return "X" + number;
}

// The display with its device events asked for; null when it cannot be
// opened or has no XInput 2.
struct Watched {
    std::unique_ptr<XDisplay> display;
    // The server assigns this number when it loads the extension, so it is asked for again on each
    // open.
    int opcode = 0;
};

bool openWatched(Watched &watched) {
    std::string why;
    watched.display = XDisplay::open(why);
    if (!watched.display) return false;
    Display *display = watched.display->get();
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &watched.opcode, &event, &error)) {
        watched.display.reset();
        return false;
    }
    // One bit for each event type, zeroed so that nothing but the two types set below is asked
    // for.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_HierarchyChanged);
    XISetMask(bits, XI_PropertyEvent);
    // Hierarchy events can be selected only for XIAllDevices, not for a single device.
    XIEventMask mask{XIAllDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // Sends the selection now, so it is on its way before watchLoss tells its caller that it is
    // watching or that the display returned.
    XFlush(display);
    return !watched.display->lost();
}

// Whether the X event `next` tells of a device that starts from its
// defaults: one added or enabled, or one that has just been given a
// property of the libinput driver (a device the driver takes on).
bool deviceCame(Display *display, int opcode, XEvent &next) {
    // XGetEventData comes last because its success must be paired with XFreeEventData; from here
    // on no path returns before that call.
    if (next.type != GenericEvent || next.xcookie.extension != opcode ||
        !XGetEventData(display, &next.xcookie))
        return false;
    bool came = false;
    if (next.xcookie.evtype == XI_HierarchyChanged) {
        auto *changed = static_cast<XIHierarchyEvent *>(next.xcookie.data);
        came = (changed->flags & (XISlaveAdded | XIMasterAdded | XIDeviceEnabled)) != 0;
    } else if (next.xcookie.evtype == XI_PropertyEvent) {
        auto *changed = static_cast<XIPropertyEvent *>(next.xcookie.data);
        // Only creation counts: a change to a property the device already has, such as a setting
        // being written, is not a new device.
        if (changed->what == XIPropertyCreated) {
            char *name = XGetAtomName(display, changed->property);
            came = name && std::strncmp(name, kDriverPrefix, sizeof kDriverPrefix - 1) == 0;
            if (name) XFree(name);
        }
    }
    XFreeEventData(display, &next.xcookie);
    return came;
}

bool arm(int timer, int seconds) {
    itimerspec when{};
    // The interval stays zero, so the timer fires once and does not repeat.
    when.it_value.tv_sec = seconds;
    return timerfd_settime(timer, 0, &when, nullptr) == 0;
}

using sdk::socketCame;

}  // namespace

// Returns success when the callback answers nonzero, HID_STATUS_ENDED when the wake descriptor or
// the countdown fires, and an error when the descriptors cannot be made or poll fails.
HIDStatus watchLoss(const HIDSessionHost &host, int wakeFd, int goneSeconds,
                    int (*lost)(HIDSessionLoss what, void *data), void *data) {
    Fd notify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    Fd timer(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (notify.get() < 0 || timer.get() < 0) {
        host.say(host.context, (std::string("cannot watch the X display: ") + std::strerror(errno))
                     .c_str());
        return HID_STATUS_ERROR;
    }
    std::string socket = socketName(std::getenv("DISPLAY"));
    // Watched before the display is opened, so that a socket made between a
    // failed open and the watch is not missed.
    bool told = !socket.empty() &&
                inotify_add_watch(notify.get(), kSocketFolder, IN_CREATE | IN_MOVED_TO) >= 0;

    Watched watched;
    bool timing = false;
    // Drops the connection before the callback runs; true means the callback wants the watch
    // ended. A negative goneSeconds arms nothing, so the wait has no limit.
    auto gone = [&] {
        watched.display.reset();
        if (lost(HIDSessionLossGone, data) != 0) return true;
        timing = goneSeconds >= 0 && arm(timer.get(), goneSeconds);
        return false;
    };
    bool opened = openWatched(watched);
    // Told even when the open failed; in that case the loss follows as a second call.
    if (lost(HIDSessionLossWatching, data) != 0) return HID_STATUS_SUCCESS;
    if (!opened && gone()) return HID_STATUS_SUCCESS;
    for (;;) {
        if (watched.display) {
            Display *display = watched.display->get();
            bool came = false;
            // Xlib may already hold events it has read from the socket, which poll cannot see, so
            // the queue is emptied before each wait.
            while (!watched.display->lost() && XPending(display) > 0) {
                XEvent next;
                XNextEvent(display, &next);
                came = deviceCame(display, watched.opcode, next) || came;
            }
            // Several devices (a master and its two slaves) come as one.
            if (came && lost(HIDSessionLossDevice, data) != 0) return HID_STATUS_SUCCESS;
            if (watched.display->lost() && gone()) return HID_STATUS_SUCCESS;
        }
        // poll skips negative descriptors and leaves their revents zero, so unused entries keep
        // their place and the indexes below stay fixed.
        std::vector<pollfd> fds = {
            {wakeFd, POLLIN, 0},
            {told ? notify.get() : -1, POLLIN, 0},
            {timing ? timer.get() : -1, POLLIN, 0},
            {watched.display ? ConnectionNumber(watched.display->get()) : -1, POLLIN, 0}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            host.say(host.context, (std::string("watching the X display failed: poll: ") +
                      std::strerror(errno))
                         .c_str());
            return HID_STATUS_ERROR;
        }
        if (wakeFd >= 0 && fds[0].revents != 0) return HID_STATUS_ENDED;
        if (timing && (fds[2].revents & POLLIN) != 0) return HID_STATUS_ENDED;
        // The inotify descriptor stays readable until its events are read, so socketCame stands
        // before the display test and runs while the display is up too.
        if (told && (fds[1].revents & POLLIN) != 0 && socketCame(notify.get(), socket) &&
            !watched.display && openWatched(watched)) {
            // Reached only after a successful reopen; after a failed one the countdown goes on. A
            // zero time disarms the timer.
            timing = false;
            itimerspec never{};
            timerfd_settime(timer.get(), 0, &never, nullptr);
            if (lost(HIDSessionLossReturned, data) != 0) return HID_STATUS_SUCCESS;
        }
        // A broken connection reads as readable; XPending then finds it.
        if (watched.display && (fds[3].revents & (POLLHUP | POLLERR)) != 0)
            XPending(watched.display->get());
    }
}

}  // namespace xdevices
