// SPDX-License-Identifier: MIT
// `hidprefs keys`: the exported preference key names and their values.
#include "commands.h"
#include "options.h"
#include "subcommands.h"

namespace hidcli {
namespace {

class Keys final : public Subcommand {
public:
    int run(const Invocation &invocation) override { return showKeys(invocation.json); }
};

}  // namespace

std::unique_ptr<Subcommand> addKeysCommand(CLI::App &app, bool &json) {
    auto subcommand = std::make_unique<Keys>();
    subcommand->command =
        app.add_subcommand("keys", "List the exported preference key names and values");
    addJson(subcommand->command, json);
    return subcommand;
}

}  // namespace hidcli
