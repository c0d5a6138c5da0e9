/* SPDX-License-Identifier: MIT */
// Bad usage: the message, the usage line of the subcommand it was made in,
// and the exit status.
#ifndef HIDPREFS_TOOLS_USAGE_H
#define HIDPREFS_TOOLS_USAGE_H

#include <string>

#include <CLI/CLI.hpp>

namespace hidcli {

// CLI11's message, except that a mistyped subcommand is named as such rather
// than reported as a missing one, with the nearest ones it may have meant.
std::string problemOf(const CLI::App &app, const CLI::ParseError &error);

// Says `problem` and the usage of the deepest subcommand reached; returns
// the status of bad usage.
int usageError(const CLI::App &app, const std::string &problem);

}  // namespace hidcli

#endif
