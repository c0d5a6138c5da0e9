// SPDX-License-Identifier: MIT
// `hidprefs SETTING [VALUE]`: one subcommand per setting; with a value it
// sets the setting, without it prints it.
#include <algorithm>
#include <string>

#include "apply_settings.h"
#include "options.h"
#include "subcommands.h"
#include "usage.h"
#include "validators.h"

namespace hidcli {
namespace {

// "button mode" for button-mode, as messages name a value.
std::string spelledOut(std::string name) {
    std::replace(name.begin(), name.end(), '-', ' ');
    return name;
}

// The value a setting's subcommand takes, by its kind.
CLI::Option *addValue(CLI::App *app, const Setting &setting, std::string &into) {
    switch (setting.kind) {
    case Kind::Level:
        return app->add_option("N", into, std::string(setting.summary) + "; on/off for 1/0")
            ->type_name("")
            ->check(levelValue(std::string(setting.name) + " level", *setting.rule));
    case Kind::Switch:
        return app->add_option("STATE", into, setting.summary)
            ->type_name("on|off|true|false|yes|no|1|0")
            ->check(switchValue(setting.name));
    case Kind::Seconds:
        return app->add_option("SECONDS", into, setting.summary)
            ->type_name("")
            ->check(secondsValue());
    case Kind::Mode:
        return app->add_option("MODE", into, setting.summary)
            ->type_name("")
            ->check(wholeValue(spelledOut(setting.name), *setting.rule));
    }
    return nullptr;
}

class SettingCommand final : public Subcommand {
public:
    explicit SettingCommand(const Setting &setting) : setting_(setting) {}

    void add(CLI::App &app, bool &json) {
        command = app.add_subcommand(setting_.name,
                                     std::string(setting_.summary) + "; without a value, print it");
        value_ = addValue(command, setting_, typed_);
        addJson(command, json);
    }

    int run(const Invocation &invocation) override {
        if (!value_->count()) return showSettings({&setting_}, invocation.json);
        if (invocation.json)
            return usageError(invocation.app, "--json is for reading; give no value with it");
        Json wanted{{setting_.name, *valueFromText(setting_, typed_)}};
        return applySettings(wanted);
    }

private:
    const Setting &setting_;
    std::string typed_;
    CLI::Option *value_ = nullptr;
};

}  // namespace

std::unique_ptr<Subcommand> addSettingCommand(CLI::App &app, const Setting &setting, bool &json) {
    auto subcommand = std::make_unique<SettingCommand>(setting);
    subcommand->add(app, json);
    return subcommand;
}

}  // namespace hidcli
