/* SPDX-License-Identifier: MIT */
// Real programs a test starts (an X server, a session bus, a settings
// daemon): started with an environment of the test's choosing, read from
// through a pipe, ended by their own process id, and sent SIGTERM when the
// test program dies first.
#ifndef HIDPREFS_TESTS_SPAWNED_PROGRAM_H
#define HIDPREFS_TESTS_SPAWNED_PROGRAM_H

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace hidtest {

class SpawnedProgram {
public:
    // Starts argv[0] (looked up in PATH) with exactly `environment`
    // ("NAME=value" entries). Standard error, and standard output unless it
    // is the pipe, go to `logFile`. With `pipeFd` >= 0 the program writes
    // into a pipe the test reads with readLine(), at that descriptor number
    // (1 for its standard output, 3 for Xvfb's -displayfd 3).
    SpawnedProgram(const std::vector<std::string> &argv,
                   const std::vector<std::string> &environment, const std::string &logFile,
                   int pipeFd = -1);
    // Ends it as stop() does.
    ~SpawnedProgram();
    SpawnedProgram(const SpawnedProgram &) = delete;
    SpawnedProgram &operator=(const SpawnedProgram &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // One line from the pipe, without its newline; nothing when none came
    // within `timeout` or the pipe closed first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it has not ended within two seconds; reaped.
    void stop();
    // Whether it has ended (reaping it when it has).
    bool ended();

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    std::string buffered_;
};

// Runs a program to its end: its exit status (-1 when it could not start or
// died of a signal) with its standard output in `output`; standard error
// goes where the test's goes.
int runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
               std::string &output);

// Whether `program` is found in PATH.
bool programFound(const std::string &program);

// This process's environment ("NAME=value" entries) with `changes` made: a
// change of a value of nothing removes the variable.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>> &changes);

// Whether process `pid` holds an inotify descriptor: a watch of the event
// system is in place there.
bool holdsInotify(pid_t pid);

// Waits up to `timeout` until holdsInotify(pid).
bool waitForInotify(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace hidtest

#endif
