/* SPDX-License-Identifier: MIT */
// What every subcommand of the command is: a file of its own that adds the
// subcommand, its options and its help to the parser, keeps what they are
// parsed into, and runs when a parse reached it. The parser is built from
// the table of them (subcommands.h); main.cpp runs the one reached.
#ifndef HIDPREFS_TOOLS_SUBCOMMAND_H
#define HIDPREFS_TOOLS_SUBCOMMAND_H

#include <memory>

#include <CLI/CLI.hpp>

namespace hidcli {

// What a run is given besides the subcommand's own options.
struct Invocation {
    const CLI::App &app;  // the whole parser: a mistake found late is shown with its usage
    bool json;            // --json, given before the subcommand or after it
};

class Subcommand {
public:
    virtual ~Subcommand() = default;
    // The subcommand as added to the parser.
    CLI::App *command = nullptr;
    // The exit status of a run whose parse reached `command`.
    virtual int run(const Invocation &invocation) = 0;
};

// Adds a subcommand to `app`: its options, and --json into `json` where it
// takes one.
using AddSubcommand = std::unique_ptr<Subcommand> (*)(CLI::App &app, bool &json);

}  // namespace hidcli

#endif
