// SPDX-License-Identifier: MIT
// `hidprefs apply [--check] FILE`: a profile, one JSON object of settings;
// `hidprefs apply --saved [--follow]`: what hidprefs saved for sessions that
// keep nothing themselves.
#include <string>

#include "profile.h"
#include "saved.h"
#include "subcommands.h"

namespace hidcli {
namespace {

class Apply final : public Subcommand {
public:
    void add(CLI::App &app) {
        command = app.add_subcommand(
            "apply", "Apply a profile: one JSON object of settings, as export prints it");
        auto *file = command->add_option("FILE", profile_, "The profile; - for standard input");
        auto *check = command->add_flag(
            "--check", check_,
            "Change nothing: exit 0 when the machine matches, 3 (printing what differs) when not");
        auto *saved = command->add_flag(
            "--saved", saved_, "Set the settings hidprefs saved for sessions that do not keep them");
        command
            ->add_flag("--follow", follow_,
                       "With --saved: stay, and set them again whenever the session may have "
                       "lost them, until it ends")
            ->needs(saved);
        saved->excludes(file)->excludes(check);
        // A FILE, unless the settings come from what was saved.
        command->callback([file, saved] {
            if (!saved->count() && !file->count()) throw CLI::RequiredError(file->get_name());
        });
    }

    int run(const Invocation &) override {
        return saved_ ? applySaved(follow_) : applyProfile(profile_, check_);
    }

private:
    std::string profile_;
    bool check_ = false;
    bool saved_ = false, follow_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> addApplyCommand(CLI::App &app, bool &) {
    auto subcommand = std::make_unique<Apply>();
    subcommand->add(app);
    return subcommand;
}

}  // namespace hidcli
