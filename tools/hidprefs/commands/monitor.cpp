// SPDX-License-Identifier: MIT
// `hidprefs monitor`: a line per setting changed, until interrupted.
#include "commands.h"
#include "options.h"
#include "subcommands.h"

namespace hidcli {
namespace {

class Monitor final : public Subcommand {
public:
    int run(const Invocation &invocation) override { return monitorSettings(invocation.json); }
};

}  // namespace

std::unique_ptr<Subcommand> addMonitorCommand(CLI::App &app, bool &json) {
    auto subcommand = std::make_unique<Monitor>();
    subcommand->command = app.add_subcommand(
        "monitor", "Print a line each time a setting changes, from any process, until interrupted");
    addJson(subcommand->command, json);
    return subcommand;
}

}  // namespace hidcli
