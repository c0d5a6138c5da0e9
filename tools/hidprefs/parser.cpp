// SPDX-License-Identifier: MIT
#include "parser.h"

#include "help_text.h"
#include "options.h"
#include "subcommands.h"
#include "validators.h"

namespace hidcli {

Parser::Parser(const std::string &only) {
    auto wanted = [&](const char *name) { return only.empty() || only == name; };
    app.require_subcommand(1);
    // Lets the global options follow the subcommand too.
    app.fallthrough();
    app.set_version_flag("--version", std::string("hidprefs ") + HIDPREFS_VERSION,
                         "Print the version and exit");
    app.add_option("--backend", backend,
                   "Event-system backend for this run (sets HIDPREFS_EVENT_SYSTEM)")
        ->type_name("NAME")
        ->check(backendValue());
    addJson(&app, json);
    for (const auto &setting : settings())
        if (wanted(setting.name)) subcommands_.push_back(addSettingCommand(app, setting, json));
    for (const SubcommandRow &row : subcommands())
        if (wanted(row.name)) subcommands_.push_back(row.add(app, json));
    // Set last: a subcommand takes over its parent's footer when it is added.
    app.footer(kHelpFooter);
}

Subcommand *Parser::reached() const {
    for (const auto &subcommand : subcommands_)
        if (subcommand->command->parsed()) return subcommand.get();
    return nullptr;
}

std::string onlyCommand(int argc, char **argv) {
    if (argc < 2 || !isSubcommand(argv[1])) return {};
    for (int i = 2; i < argc; ++i)
        if (isSubcommand(argv[i])) return {};
    return argv[1];
}

}  // namespace hidcli
