/* SPDX-License-Identifier: MIT */
// A display connection of a session module's own, and what Xlib does with
// its errors.
//
// Xlib's default answer to an X error (a device that left between two
// requests, a value the driver refuses) and to a broken connection is to end
// the process. A settings program must go on, so while a module has a
// display open, handlers of its own take the errors of its displays and hand
// every other display's to the handlers they replaced.
#ifndef HIDPREFS_SESSIONS_XDEVICES_X_DISPLAY_H
#define HIDPREFS_SESSIONS_XDEVICES_X_DISPLAY_H

#include <memory>
#include <optional>
#include <string>

typedef struct _XDisplay Display;

namespace xdevices {

class XDisplay {
public:
    // The display DISPLAY names; nullptr with the reason in `why` when it is
    // not set or cannot be opened.
    static std::unique_ptr<XDisplay> open(std::string &why);
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    Display *get() const { return display_; }
    const std::string &name() const { return name_; }
    // Whether the connection to the X server has broken: the display
    // answers nothing any more.
    bool lost() const;

    // Waits for the server to have handled every request so far, and
    // forgets the errors they caused.
    void clearErrors();
    // Waits as clearErrors() does and gives the first error since the last
    // call, as the server named it ("BadValue (integer parameter out of
    // range for operation)"), forgetting it.
    std::optional<std::string> takeError();
    // The same without the wait, once the last request was one the server
    // answered: its answer came after every error of the requests before it.
    std::optional<std::string> takeAnsweredError();

private:
    XDisplay(Display *display, std::string name) : display_(display), name_(std::move(name)) {}
    Display *display_;
    std::string name_;
};

}  // namespace xdevices

#endif
