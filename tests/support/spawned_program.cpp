// SPDX-License-Identifier: MIT
#include "spawned_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

// Starts programs in two ways and tracks them by process id. A SpawnedProgram forks a process that
// runs alongside the test, and its optional pipe feeds readLine(). Its pid_ goes back to -1 once
// the child is reaped, so that later calls do not signal an id the system may have reused.
// runProgram() instead spawns, drains standard output and waits, all in one call. The remaining
// functions search PATH, build an environment and look under /proc for an inotify descriptor.
extern char **environ;

namespace hidtest {
namespace {

// Borrows the characters of the strings for a null-terminated exec array, so the vector passed in
// must outlive this and stay unchanged.
struct Argv {
    explicit Argv(const std::vector<std::string> &strings) {
        for (const std::string &s : strings) pointers.push_back(const_cast<char *>(s.c_str()));
        pointers.push_back(nullptr);
    }
    std::vector<char *> pointers;
};

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
            posix_spawn_file_actions_t *actions) {
    Argv args(argv), env(environment);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0].c_str(), actions, nullptr, args.pointers.data(),
                     env.pointers.data()) != 0)
        return -1;
    return pid;
}

}  // namespace

SpawnedProgram::SpawnedProgram(const std::vector<std::string> &argv,
                               const std::vector<std::string> &environment,
                               const std::string &logFile, int pipeFd) {
    int ends[2] = {-1, -1};
    if (pipeFd >= 0 && pipe2(ends, O_CLOEXEC) != 0) return;
    int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) {
        if (pipeFd >= 0) {
            close(ends[0]);
            close(ends[1]);
        }
        return;
    }
    // Built before the fork: allocating in the child could wait forever on a lock that another
    // thread held at that moment.
    Argv args(argv), env(environment);
    // Forked rather than posix_spawn()ed, for the parent-death signal: a test
    // program that dies without its destructors (a crash, a sanitizer's
    // abort) takes the daemons it started with it. Only calls that are safe
    // after fork() run in the child. Each daemon is a session of its own: a
    // test may stop one (SIGSTOP), and a stopped process in a process group
    // the kernel finds orphaned (as a test run from a background job's group
    // can be) is sent SIGHUP and SIGCONT.
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = open("/dev/null", O_RDONLY);
        // dup2() onto itself would leave the pipe's end to close at exec.
        bool ready = null >= 0 && dup2(null, 0) == 0 && dup2(log, 2) == 2 &&
                     (pipeFd == 1 || dup2(log, 1) == 1) &&
                     (pipeFd < 0 || (ends[1] == pipeFd ? fcntl(pipeFd, F_SETFD, 0) == 0
                                                       : dup2(ends[1], pipeFd) == pipeFd));
        if (ready) execvpe(args.pointers[0], args.pointers.data(), env.pointers.data());
        // Reached when a redirection or the exec failed. The parent holds a positive pid_ all the
        // same, so started() is true and the failure shows as an ended process.
        _exit(127);
    }
    close(log);
    if (pipeFd >= 0) {
        // While the parent kept this write end open, readLine() would get no end of file after the
        // program exits.
        close(ends[1]);
        pipe_ = ends[0];
        if (pid_ < 0) close(std::exchange(pipe_, -1));
    }
}

SpawnedProgram::~SpawnedProgram() {
    stop();
    if (pipe_ >= 0) close(pipe_);
}

// Serves a buffered line first, even with a zero timeout or after the program has ended. One read
// may bring several lines or part of one: from "12\n34" this call returns "12", and "34" stays
// buffered until its newline comes.
std::optional<std::string> SpawnedProgram::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        // Worked out anew each round, so partial lines and signals do not extend the wait. Less
        // than a millisecond left truncates to 0 and counts as timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (pipe_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd ready{pipe_, POLLIN, 0};
        int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char chunk[256];
        ssize_t got = read(pipe_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<size_t>(got));
    }
}

bool SpawnedProgram::ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t reaped = waitpid(pid_, &status, WNOHANG);
    // ECHILD means there is no such child left to reap, which counts as ended too.
    if (reaped == pid_ || (reaped < 0 && errno == ECHILD)) {
        pid_ = -1;
        return true;
    }
    return false;
}

void SpawnedProgram::stop() {
    if (pid_ <= 0) return;
    // A process held by SIGSTOP keeps this signal pending, so it uses up the two seconds and goes
    // by SIGKILL, which works on stopped processes as well.
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Still positive only when the deadline passed without ended() reaping the child.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

int runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
               std::string &output) {
    output.clear();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    pid_t pid = spawn(argv, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The read loop ends when no write end is open, and this copy would keep it waiting forever.
    close(ends[1]);
    char chunk[4096];
    ssize_t got;
    // Drained before waitpid(): a program with more output than the pipe holds blocks until
    // someone reads, and would never exit if it were waited for first. A failed spawn skips the
    // loop.
    while (pid > 0 &&
           ((got = read(ends[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0) output.append(chunk, static_cast<size_t>(got));
    close(ends[0]);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool programFound(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b", of size 5, start goes 0, 3, 6: the last folder has no colon, so its end is set
    // to 5 and the next start lies past the size.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}


std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>> &changes) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        std::string name(*entry, equals ? size_t(equals - *entry) : std::strlen(*entry));
        bool changed = false;
        for (const auto &change : changes) changed = changed || change.first == name;
        // Listed names are left out here and appended below, so a new value does not sit beside
        // the inherited one.
        if (!changed) environment.emplace_back(*entry);
    }
    for (const auto &[name, value] : changes)
        if (value) environment.push_back(name + "=" + *value);
    return environment;
}

// An inotify descriptor has no path, and its link in /proc names its kind instead. A folder that
// cannot be opened gives an empty walk, and a descriptor closed meanwhile an empty link; both read
// as not holding one.
bool holdsInotify(pid_t pid) {
    std::error_code error;
    for (const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored).string() == "anon_inode:inotify")
            return true;
    }
    return false;
}

bool waitForInotify(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!holdsInotify(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace hidtest
