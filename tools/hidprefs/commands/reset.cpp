// SPDX-License-Identifier: MIT
// `hidprefs reset [SETTING...]`: settings back to what the event system
// starts with, all of them when none is named.
#include <cstring>
#include <string>
#include <vector>

#include "apply_settings.h"
#include "subcommands.h"

namespace hidcli {
namespace {

// Whether `name`, as reset takes it, names `setting`: trackpad names tap,
// scroll and right-click.
bool names(const std::string &name, const Setting &setting) {
    if (name == setting.name) return true;
    return name == "trackpad" &&
           (std::strcmp(setting.name, "tap") == 0 || std::strcmp(setting.name, "scroll") == 0 ||
            std::strcmp(setting.name, "right-click") == 0);
}

class Reset final : public Subcommand {
public:
    void add(CLI::App &app) {
        command = app.add_subcommand(
            "reset",
            "Set settings back to what the event system starts with (all when none is named)");
        std::vector<std::string> resettable = {"trackpad"};
        for (const auto &setting : settings()) resettable.emplace_back(setting.name);
        command
            ->add_option("SETTING", names_,
                         "Settings to reset; trackpad names tap, scroll and right-click")
            ->check(CLI::IsMember(resettable).description(""));
    }

    int run(const Invocation &) override {
        Json wanted = Json::object();
        for (const Setting &setting : settings()) {
            bool named = names_.empty();
            for (const auto &name : names_) named = named || names(name, setting);
            if (named) wanted[setting.name] = initialValue(setting);
        }
        return applySettings(wanted);
    }

private:
    std::vector<std::string> names_;
};

}  // namespace

std::unique_ptr<Subcommand> addResetCommand(CLI::App &app, bool &) {
    auto subcommand = std::make_unique<Reset>();
    subcommand->add(app);
    return subcommand;
}

}  // namespace hidcli
