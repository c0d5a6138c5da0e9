// SPDX-License-Identifier: MIT
// `hidprefs status`: every setting, everything the event system holds, and
// where keyboard types are recorded.
#include "commands.h"
#include "options.h"
#include "subcommands.h"

namespace hidcli {
namespace {

class Status final : public Subcommand {
public:
    int run(const Invocation &invocation) override { return showStatus(invocation.json); }
};

}  // namespace

std::unique_ptr<Subcommand> addStatusCommand(CLI::App &app, bool &json) {
    auto subcommand = std::make_unique<Status>();
    subcommand->command = app.add_subcommand(
        "status",
        "Show every setting, everything the event system holds, and where keyboard "
        "types are recorded");
    addJson(subcommand->command, json);
    return subcommand;
}

}  // namespace hidcli
