// SPDX-License-Identifier: MIT
// `hidprefs trackpad [--tap N] [--scroll N] [--right-click STATE]`: the
// three trackpad settings in one property set; with none, it prints them.
#include <string>

#include "apply_settings.h"
#include "options.h"
#include "parse.h"
#include "subcommands.h"
#include "usage.h"
#include "validators.h"

namespace hidcli {
namespace {

class Trackpad final : public Subcommand {
public:
    void add(CLI::App &app, bool &json) {
        command = app.add_subcommand(
            "trackpad",
            "Set tap, scroll and right click in one property set; with none, print them");
        tapOption_ = addInt32(command, "--tap", tap_, "tap level", "Tap level");
        scrollOption_ = addInt32(command, "--scroll", scroll_, "scroll level", "Scroll level");
        rightClickOption_ = command->add_option("--right-click", rightClick_, "Right click")
                                ->type_name("on|off")
                                ->check(switchValue("right click"));
        addJson(command, json);
    }

    int run(const Invocation &invocation) override {
        Json wanted = Json::object();
        if (tapOption_->count()) wanted["tap"] = int32Of(tap_);
        if (scrollOption_->count()) wanted["scroll"] = int32Of(scroll_);
        if (rightClickOption_->count()) wanted["right-click"] = *parseSwitch(rightClick_);
        if (wanted.empty())
            return showSettings({findSetting("tap"), findSetting("scroll"), findSetting("right-click")},
                                invocation.json);
        if (invocation.json)
            return usageError(invocation.app, "--json is for reading; give no value with it");
        return applySettings(wanted);
    }

private:
    std::string tap_, scroll_, rightClick_;
    CLI::Option *tapOption_ = nullptr, *scrollOption_ = nullptr, *rightClickOption_ = nullptr;
};

}  // namespace

std::unique_ptr<Subcommand> addTrackpadCommand(CLI::App &app, bool &json) {
    auto subcommand = std::make_unique<Trackpad>();
    subcommand->add(app, json);
    return subcommand;
}

}  // namespace hidcli
