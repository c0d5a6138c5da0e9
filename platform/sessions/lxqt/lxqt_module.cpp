// SPDX-License-Identifier: MIT
// The LXQt session module: its settings on the X touchpads it opens.
#include "lxqt_settings.h"
#include "x_module_table.h"

namespace {

struct Lxqt {
    using Settings = lxqt::LxqtSettings;
    static constexpr const char *kSessions[] = {"lxqt", nullptr};
    static constexpr auto open = xdevices::openOnTouchpads<Settings>;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule2(
    void) {
    return xdevices::XModuleTable<Lxqt>::table();
}
