/* SPDX-License-Identifier: MIT */
// The options several subcommands take alike.
#ifndef HIDPREFS_TOOLS_OPTIONS_H
#define HIDPREFS_TOOLS_OPTIONS_H

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

namespace hidcli {

// A signed 32-bit integer; `what` names it in the message of a bad value.
CLI::Option *addInt32(CLI::App *app, const std::string &name, std::string &into,
                      const std::string &what, const std::string &help);

CLI::Option *addJson(CLI::App *app, bool &into);

// The number an option addInt32 added holds: its validator has checked it.
int32_t int32Of(const std::string &text);

}  // namespace hidcli

#endif
