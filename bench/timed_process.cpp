// SPDX-License-Identifier: MIT
#include "timed_process.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs child processes with a prepared environment, either timing a sequence of them or collecting
// the output of one. An Environment is built once from the parent's variables plus changes, and
// can then serve many runs. Both runners accept only a normal exit with status 0, and both read
// from /dev/null, so a child cannot wait for input.
extern char **environ;

namespace bench {

Environment::Environment(const std::vector<std::pair<std::string, std::string>> &changes) {
    // If changes name a variable twice, the first one counts, since the map keeps the earlier key.
    std::map<std::string, std::string> replaced(changes.begin(), changes.end());
    for (char **entry = environ; *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        std::string name(*entry, equals ? size_t(equals - *entry) : std::strlen(*entry));
        // Inherited entries about to be replaced are left out, so that no changed name appears
        // twice.
        if (!replaced.count(name)) entries_.emplace_back(*entry);
    }
    for (const auto &[name, value] : replaced) entries_.push_back(name + '=' + value);
    // Pointers are taken only once entries_ is complete: growing the vector moves the strings and
    // would leave earlier pointers dangling.
    for (std::string &entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

namespace {

std::string joined(const Argv &argv) {
    std::string text;
    for (const std::string &word : argv) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

}  // namespace

Timing runTimed(const std::vector<Argv> &processes, const Environment &environment,
                bool showErrors) {
    Timing timing;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!showErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // The words are copied before the clock starts: only the processes are timed.
    std::vector<std::vector<char *>> argvs;
    // The pointers lead into the caller's strings, which outlive the children's start.
    for (const Argv &argv : processes) {
        std::vector<char *> words;
        for (const std::string &word : argv) words.push_back(const_cast<char *>(word.c_str()));
        words.push_back(nullptr);
        argvs.push_back(std::move(words));
    }

    timing.ok = true;
    auto start = std::chrono::steady_clock::now();
    // Processes run one after another, and the first failure ends the sequence.
    for (size_t i = 0; i < argvs.size() && timing.ok; ++i) {
        pid_t pid = -1;
        int status = -1;
        // A failed spawn skips waitpid and leaves pid at -1, so the message says "none", as it
        // does for a child ended by a signal; an exit with 3 gives "(status 3)".
        if (posix_spawnp(&pid, argvs[i][0], &actions, nullptr, argvs[i].data(),
                         environment.envp()) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            timing.ok = false;
            timing.failed = joined(processes[i]) + " (status " +
                            (pid > 0 && WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                                          : std::string("none")) + ")";
        }
    }
    // The time covers starting, running and reaping the processes; after a failure it covers only
    // those reached.
    timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return timing;
}

bool runForOutput(const Argv &argv, const Environment &environment, std::string &output) {
    int ends[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 makes as
    // its standard output.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    std::vector<char *> words;
    for (const std::string &word : argv) words.push_back(const_cast<char *>(word.c_str()));
    words.push_back(nullptr);
    pid_t pid = -1;
    bool started =
        posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environment.envp()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the read loop would never see the end of the output.
    close(ends[1]);
    output.clear();
    char buffer[4096];
    ssize_t got;
    // The pipe is drained before waitpid, because a child that fills it blocks until someone
    // reads.
    while (started && (got = read(ends[0], buffer, sizeof buffer)) != 0) {
        if (got > 0)
            output.append(buffer, size_t(got));
        else if (errno != EINTR)
            break;
    }
    close(ends[0]);
    int status = -1;
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace bench
