// SPDX-License-Identifier: MIT
// The Xfce session module: its settings on the X touchpads and the xfconf
// daemon it reaches.
#include <memory>
#include <string>

#include "x_module_table.h"
#include "xfce_settings.h"

namespace {

struct Xfce {
    using Settings = xfce::XfceSettings;
    static constexpr const char *kSessions[] = {"xfce", nullptr};

    static std::unique_ptr<Settings> open(const HIDSessionHost &host, std::string &reason) {
        std::unique_ptr<xfce::XTouchpads> x = xfce::XTouchpads::open(reason);
        std::unique_ptr<xfce::XfconfClient> xfconf =
            x ? xfce::XfconfClient::connect(reason) : nullptr;
        if (!xfconf) return nullptr;
        return std::make_unique<Settings>(host, std::move(x), std::move(xfconf));
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule2(
    void) {
    return xdevices::XModuleTable<Xfce>::table();
}
