/* SPDX-License-Identifier: MIT */
// The table of the command's subcommands: one per setting, under the
// setting's name, and those below, each in its file under commands/.
#ifndef HIDPREFS_TOOLS_SUBCOMMANDS_H
#define HIDPREFS_TOOLS_SUBCOMMANDS_H

#include <span>

#include "settings.h"
#include "subcommand.h"

namespace hidcli {

struct SubcommandRow {
    const char *name;
    AddSubcommand add;
};

// The subcommands besides the settings', in the order help lists them.
std::span<const SubcommandRow> subcommands();

// The subcommands of the table, in commands/.
std::unique_ptr<Subcommand> addTrackpadCommand(CLI::App &app, bool &json);
std::unique_ptr<Subcommand> addResetCommand(CLI::App &app, bool &json);
std::unique_ptr<Subcommand> addApplyCommand(CLI::App &app, bool &json);
std::unique_ptr<Subcommand> addExportCommand(CLI::App &app, bool &json);
std::unique_ptr<Subcommand> addMonitorCommand(CLI::App &app, bool &json);
std::unique_ptr<Subcommand> addKeyboardTypeCommand(CLI::App &app, bool &json);
std::unique_ptr<Subcommand> addKeysCommand(CLI::App &app, bool &json);
std::unique_ptr<Subcommand> addStatusCommand(CLI::App &app, bool &json);

// A setting's subcommand: with a value it sets, without it reads.
std::unique_ptr<Subcommand> addSettingCommand(CLI::App &app, const Setting &setting, bool &json);

// Whether `name` is a subcommand: a setting's or one of the table's.
bool isSubcommand(const char *name);

}  // namespace hidcli

#endif
