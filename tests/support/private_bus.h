/* SPDX-License-Identifier: MIT */
// Test programs that need a session bus of their own: the program runs
// itself again under dbus-run-session, with HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR in a fresh folder that is removed,
// with everything in it, when the run ends (also when a case crashed).
#ifndef HIDPREFS_TESTS_PRIVATE_BUS_H
#define HIDPREFS_TESTS_PRIVATE_BUS_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hidtest {

// The folder of the private run, or nothing when this process is not yet on
// the private bus.
std::optional<std::string> privateBusRoot();

// Runs argv again under dbus-run-session in a fresh home; its exit status.
int runOnPrivateBus(int argc, char **argv);

// A program run to its end with its output.
struct ProgramRun {
    int status = -1;  // the exit status; -1 when it died of a signal or never started
    std::string out;
    std::string err;
};

// Runs `argv` with this process's environment changed by `env` (a value of
// nothing removes the variable), waiting up to 60 s.
using EnvChange = std::pair<std::string, std::optional<std::string>>;
ProgramRun runProgram(const std::vector<std::string> &argv, const std::vector<EnvChange> &env = {});

}  // namespace hidtest

#endif
