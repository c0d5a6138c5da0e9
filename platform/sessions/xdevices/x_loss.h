/* SPDX-License-Identifier: MIT */
// When the X devices may have lost what was set: a device property lives as
// long as the device, so a device that appears (plugged in, woken, or made
// anew) starts from the driver's defaults, as does every device of a display
// that comes back.
#ifndef HIDPREFS_SESSIONS_XDEVICES_X_LOSS_H
#define HIDPREFS_SESSIONS_XDEVICES_X_LOSS_H

#include "session_module.h"

namespace xdevices {

// A module's watchLoss on the display DISPLAY names: XInput 2 hierarchy
// events (a device added or enabled) and the creation of a libinput
// property on a device while the display is there; while it is gone, the
// folder of the display's socket, for the socket to come back (a display
// reached only by an abstract socket cannot be told coming back: then only
// `goneSeconds` ends the wait).
HIDStatus watchLoss(const HIDSessionHost &host, int wakeFd, int goneSeconds,
                    int (*lost)(HIDSessionLoss what, void *data), void *data);

}  // namespace xdevices

#endif
