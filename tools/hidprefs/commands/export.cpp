// SPDX-License-Identifier: MIT
// `hidprefs export`: every setting, as the profile apply takes.
#include "options.h"
#include "profile.h"
#include "subcommands.h"

namespace hidcli {
namespace {

class Export final : public Subcommand {
public:
    int run(const Invocation &) override { return exportProfile(); }
};

}  // namespace

std::unique_ptr<Subcommand> addExportCommand(CLI::App &app, bool &json) {
    auto subcommand = std::make_unique<Export>();
    subcommand->command =
        app.add_subcommand("export", "Print every setting as a profile apply takes");
    addJson(subcommand->command, json);
    return subcommand;
}

}  // namespace hidcli
