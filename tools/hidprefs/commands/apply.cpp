// SPDX-License-Identifier: MIT
// `hidprefs apply [--check] FILE`: a profile, one JSON object of settings.
#include <string>

#include "profile.h"
#include "subcommands.h"

namespace hidcli {
namespace {

class Apply final : public Subcommand {
public:
    void add(CLI::App &app) {
        command = app.add_subcommand(
            "apply", "Apply a profile: one JSON object of settings, as export prints it");
        command->add_option("FILE", profile_, "The profile; - for standard input")->required();
        command->add_flag(
            "--check", check_,
            "Change nothing: exit 0 when the machine matches, 3 (printing what differs) when not");
    }

    int run(const Invocation &) override { return applyProfile(profile_, check_); }

private:
    std::string profile_;
    bool check_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> addApplyCommand(CLI::App &app, bool &) {
    auto subcommand = std::make_unique<Apply>();
    subcommand->add(app);
    return subcommand;
}

}  // namespace hidcli
