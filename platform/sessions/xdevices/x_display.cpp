// SPDX-License-Identifier: MIT
#include "x_display.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include <X11/Xlib.h>

namespace xdevices {
namespace {

struct Owned {
    bool lost = false;
    int error = 0;  // the first error code since it was last taken, 0: none
};

std::mutex ownedLock;
std::map<Display *, Owned> owned;
XErrorHandler previousHandler = nullptr;
XIOErrorHandler previousIOHandler = nullptr;

int onXError(Display *display, XErrorEvent *event) {
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> lock(ownedLock);
        auto found = owned.find(display);
        if (found != owned.end()) {
            if (!found->second.error) found->second.error = event->error_code;
            return 0;
        }
        previous = previousHandler;
    }
    return previous ? previous(display, event) : 0;
}

// A broken connection goes first to the process's I/O error handler; the
// display's own exit handler (below) then runs instead of Xlib's exit.
int onXIOError(Display *display) {
    XIOErrorHandler previous;
    {
        std::lock_guard<std::mutex> lock(ownedLock);
        if (owned.count(display)) return 0;
        previous = previousIOHandler;
    }
    return previous ? previous(display) : 0;
}

void onConnectionLost(Display *display, void *) {
    std::lock_guard<std::mutex> lock(ownedLock);
    auto found = owned.find(display);
    if (found != owned.end()) found->second.lost = true;
}

void own(Display *display) {
    std::lock_guard<std::mutex> lock(ownedLock);
    if (owned.empty()) {
        previousHandler = XSetErrorHandler(onXError);
        previousIOHandler = XSetIOErrorHandler(onXIOError);
    }
    owned.emplace(display, Owned{});
}

void disown(Display *display) {
    std::lock_guard<std::mutex> lock(ownedLock);
    owned.erase(display);
    if (!owned.empty()) return;
    // Put the earlier handlers back unless the program has set others since.
    XErrorHandler current = XSetErrorHandler(previousHandler);
    if (current != onXError) XSetErrorHandler(current);
    XIOErrorHandler currentIO = XSetIOErrorHandler(previousIOHandler);
    if (currentIO != onXIOError) XSetIOErrorHandler(currentIO);
    previousHandler = nullptr;
    previousIOHandler = nullptr;
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::open(std::string &why) {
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
    own(display);
    // Xlib ends the process when a display's connection breaks, unless the
    // display has an exit handler of its own.
    XSetIOErrorExitHandler(display, onConnectionLost, nullptr);
    return std::unique_ptr<XDisplay>(new XDisplay(display, name));
}

XDisplay::~XDisplay() {
    XCloseDisplay(display_);
    disown(display_);
}

bool XDisplay::lost() const {
    std::lock_guard<std::mutex> lock(ownedLock);
    auto found = owned.find(display_);
    return found != owned.end() && found->second.lost;
}

void XDisplay::clearErrors() { (void)takeError(); }

std::optional<std::string> XDisplay::takeError() {
    if (!lost()) XSync(display_, False);
    return takeAnsweredError();
}

std::optional<std::string> XDisplay::takeAnsweredError() {
    int code;
    {
        std::lock_guard<std::mutex> lock(ownedLock);
        code = std::exchange(owned[display_].error, 0);
    }
    if (!code) return std::nullopt;
    char text[256] = "";
    XGetErrorText(display_, code, text, sizeof text);
    return *text ? std::string(text) : "X error " + std::to_string(code);
}

}  // namespace xdevices
