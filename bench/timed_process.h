/* SPDX-License-Identifier: MIT */
// Whole processes run one after another and timed together: the wall time
// from the first start to the last exit.
#ifndef HIDPREFS_BENCH_TIMED_PROCESS_H
#define HIDPREFS_BENCH_TIMED_PROCESS_H

#include <string>
#include <vector>

namespace bench {

using Argv = std::vector<std::string>;

// A process environment: this process's own with some variables replaced.
class Environment {
public:
    explicit Environment(const std::vector<std::pair<std::string, std::string>> &changes);
    char *const *envp() const { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char *> pointers_;
};

struct Timing {
    bool ok = false;       // every process started and exited 0
    double seconds = 0;    // first start to last exit
    std::string failed;    // the process that did not exit 0
};

// Runs `processes` in turn (looked up in PATH), their standard streams on
// /dev/null unless `showErrors`, when standard error stays this process's.
Timing runTimed(const std::vector<Argv> &processes, const Environment &environment,
                bool showErrors = false);

// Runs one process to its end with its standard output in `output`; whether
// it exited 0.
bool runForOutput(const Argv &argv, const Environment &environment, std::string &output);

}  // namespace bench

#endif
