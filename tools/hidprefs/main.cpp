// SPDX-License-Identifier: MIT
// hidprefs: apply and read the machine's pointing-device and keyboard
// settings from a shell. Each subcommand is a file of its own (commands/);
// this one finds the subcommand the arguments name and runs it.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "apply_settings.h"
#include "console_sink.h"
#include "output.h"
#include "parser.h"
#include "profile.h"
#include "usage.h"

namespace {

using namespace hidcli;

// `hidprefs help [SUBCOMMAND...]` is `hidprefs [SUBCOMMAND...] --help`:
// the arguments of the latter, in `into`, when the former was typed.
void helpAsFlag(int &argc, char **&argv, std::vector<char *> &into) {
    static char helpFlag[] = "--help";
    if (argc < 2 || std::strcmp(argv[1], "help") != 0) return;
    into.push_back(argv[0]);
    into.insert(into.end(), argv + 2, argv + argc);
    into.push_back(helpFlag);
    into.push_back(nullptr);
    argc = int(into.size()) - 1;
    argv = into.data();
}

int run(int argc, char **argv) {
    std::vector<char *> helpArguments;
    helpAsFlag(argc, argv, helpArguments);
    // Reading one setting, the name alone, takes no option and cannot be a
    // usage mistake: it needs no parser built.
    if (argc == 2) {
        if (const Setting *setting = findSetting(argv[1])) {
            showConsoleLogPlainly();
            return showSettings({setting}, false);
        }
    }
    Parser parser(onlyCommand(argc, argv));
    try {
        parser.app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return parser.app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return parser.app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return parser.app.exit(e);
    } catch (const CLI::ParseError &e) {
        return usageError(parser.app, problemOf(parser.app, e));
    }

    // Before the first call into the libraries, which read it at each use.
    if (!parser.backend.empty()) setenv("HIDPREFS_EVENT_SYSTEM", parser.backend.c_str(), 1);
    showConsoleLogPlainly();
    Subcommand *reached = parser.reached();
    if (!reached) return kExitUsage;  // require_subcommand makes this unreachable
    return reached->run({parser.app, parser.json});
}

// What was printed must have reached its reader: a full disk or a closed
// pipe is a failure, not a success nobody saw.
int flushed(int status) {
    if (flushOutput()) return status;
    bool unseen = status == kExitOk || status == kExitWouldChange || status == kExitKeptAlone;
    return unseen ? kExitRefused : status;
}

}  // namespace

int main(int argc, char **argv) {
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::exception &e) {
        // Only memory exhaustion ends up here.
        std::cerr << "hidprefs: " << e.what() << '\n';
        status = kExitRefused;
    }
    return flushed(status);
}
