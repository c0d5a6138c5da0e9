// SPDX-License-Identifier: MIT
// The plain X11 session module: its settings on the X touchpads it opens.
#include <memory>
#include <string>
#include <string_view>

#include "x11_settings.h"
#include "x_module_table.h"

namespace {

struct X11 {
    using Settings = x11::X11Settings;
    static constexpr const char *kSessions[] = {"x11", nullptr};

    static std::unique_ptr<Settings> open(const HIDSessionHost &host, std::string &reason) {
        std::unique_ptr<xdevices::XTouchpads> x = xdevices::XTouchpads::open(reason);
        return x ? std::make_unique<Settings>(host, std::move(x)) : nullptr;
    }
};

}  // namespace

static_assert(std::string_view(HIDPREFS_SESSION_MODULE_ENTRY) == "hidprefsSessionModule1",
              "the entry point below is named for the interface version");

extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule1(
    void) {
    return xdevices::XModuleTable<X11>::table();
}
