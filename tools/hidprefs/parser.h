/* SPDX-License-Identifier: MIT */
// The command's parser: the global options and the subcommands a run needs.
#ifndef HIDPREFS_TOOLS_PARSER_H
#define HIDPREFS_TOOLS_PARSER_H

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "subcommand.h"

namespace hidcli {

class Parser {
public:
    // With every subcommand, or with the one named `only` alone. Building the
    // parser is most of what a one-shot run costs before its work, and a
    // subcommand parses, helps and fails alike with its siblings absent, as
    // long as no other argument could have reached one of them.
    explicit Parser(const std::string &only);

    CLI::App app{"Apply and read the machine's pointing-device and keyboard settings.", "hidprefs"};
    std::string backend;  // --backend, checked
    bool json = false;    // --json, wherever it was given

    // The subcommand the parse reached (require_subcommand makes it one).
    Subcommand *reached() const;

private:
    std::vector<std::unique_ptr<Subcommand>> subcommands_;
};

// The one subcommand a run needs built: its name when it is the first
// argument and no other argument names a subcommand, else empty (build them
// all).
std::string onlyCommand(int argc, char **argv);

}  // namespace hidcli

#endif
