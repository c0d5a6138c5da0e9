// SPDX-License-Identifier: MIT
// The plain X11 session module: its settings on the X touchpads it opens.
#include "x11_settings.h"
#include "x_module_table.h"

namespace {

struct X11 {
    using Settings = x11::X11Settings;
    static constexpr const char *kSessions[] = {"x11", nullptr};
    static constexpr auto open = xdevices::openOnTouchpads<Settings>;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule2(
    void) {
    return xdevices::XModuleTable<X11>::table();
}
