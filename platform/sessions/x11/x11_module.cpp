// SPDX-License-Identifier: MIT
// The plain X11 session module: its settings on the X touchpads it opens.
#include "x11_settings.h"
#include "x_loss.h"
#include "x_module_table.h"

namespace {

struct X11 {
    using Settings = x11::X11Settings;
    static constexpr const char *kSessions[] = {"x11", nullptr};
    static constexpr auto open = xdevices::openOnTouchpads<Settings>;
    // Device properties die with the device: what was set is saved, and
    // set again when a device or the display comes.
    static constexpr auto watchLoss = xdevices::watchLoss;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule2(
    void) {
    return xdevices::XModuleTable<X11>::table();
}
