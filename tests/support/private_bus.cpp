// SPDX-License-Identifier: MIT
#include "private_bus.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

// Starts child processes for tests and waits for them. runOnPrivateBus runs the test program again
// under dbus-run-session with a temporary home, and runProgram runs a command and collects its
// output and exit status. The second run of the test program is told apart by an environment
// variable that privateBusRoot reads, so that must be checked first: a program that called
// runOnPrivateBus regardless would start itself again and again.
extern char **environ;

namespace hidtest {
namespace {

constexpr char kRootVariable[] = "HIDPREFS_TEST_PRIVATE_BUS";

// FTW_DEPTH visits a folder after its contents, since remove() only takes empty folders. FTW_PHYS
// keeps the walk from following symbolic links out of the tree. Returning 0 lets the walk go on
// when one entry cannot be removed.
void removeTree(const std::string &path) {
    nftw(
        path.c_str(),
        [](const char *entry, const struct stat *, int, FTW *) {
            remove(entry);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// Waits for `pid`; its exit status, -1 for a signal.
int reap(pid_t pid) {
    int status = 0;
    // A signal handler may interrupt the wait, which is then repeated; another error also gives
    // -1.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::optional<std::string> privateBusRoot() {
    const char *root = std::getenv(kRootVariable);
    if (!root || !*root) return std::nullopt;
    return std::string(root);
}

int runOnPrivateBus(int argc, char **argv) {
    // Listing the cases needs no bus.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return -1;
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/hidprefs-bus-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // mkdtemp() has replaced the X's in place, so the name is final only from here on.
    const std::string root = pattern;
    // Parents stand before their children because mkdir() creates one level at a time.
    for (const char *folder : {"/home", "/home/.config", "/home/.cache", "/run"})
        mkdir((root + folder).c_str(), 0700);
    setenv(kRootVariable, root.c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/home/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    // Nothing of the session the suite was started from reaches the cases.
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DCONF_PROFILE", "GSETTINGS_BACKEND",
                             "GSETTINGS_SCHEMA_DIR", "XDG_CURRENT_DESKTOP", "SWAYSOCK", "DISPLAY",
                             "WAYLAND_DISPLAY", "HIDPREFS_EVENT_SYSTEM", "KDE_SESSION_VERSION"})
        unsetenv(name);
    // The "--" ends the options of dbus-run-session, so the test program's own arguments are
    // passed on untouched.
    std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(args[0], args.data());
        // _exit() skips the exit handlers and stdio buffers copied from the parent. 127 is the
        // shell's code for a command not found, and the parent looks for it below.
        _exit(127);
    }
    int status = pid < 0 ? 1 : reap(pid);
    // Only after the child has been reaped, when the test program no longer uses the folder.
    removeTree(root);
    if (status == 127)
        std::fprintf(stderr, "dbus-run-session (package dbus-daemon) is needed to run these tests\n");
    // Death by a signal becomes 1, so it is not mistaken for the -1 above.
    return status < 0 ? 1 : status;
}

ProgramRun runProgram(const std::vector<std::string> &argv, const std::vector<EnvChange> &env) {
    // Everything the child needs is made before fork(): the parent may have
    // threads, and between fork() and exec() only the plainest calls are safe.
    std::map<std::string, std::string> variables;
    for (char **entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Split at the first '=' only, as values may hold more: "A=b=c" sets A to "b=c".
        size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto &[name, value] : env) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> envText;
    for (const auto &[name, value] : variables) envText.push_back(name + "=" + value);
    std::vector<char *> envp, args;
    // The pointers lead into envText, so it must be complete by now: growing it later would move
    // the strings.
    for (std::string &text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    for (std::string &text : argText) args.push_back(text.data());
    args.push_back(nullptr);

    ProgramRun run;
    int out[2], err[2];
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2() do not inherit O_CLOEXEC, so these two stay open across exec
        // while the original pipe ends close.
        dup2(out[1], 1);
        dup2(err[1], 2);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    // Without closing its own write ends the parent would never see the end of the output and
    // would wait until the deadline.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return run;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *into[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // Both pipes are watched together, since a child blocked on a full one would never finish
        // the other. The one-second limit lets the loop look at the deadline even when nothing
        // arrives.
        if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                // poll() skips negative descriptors, so the other pipe can be read on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd &fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    // A pipe still open means the deadline passed or poll() failed; the child is killed so that
    // reap() does not wait for it. Output read until then is kept.
    if (open > 0) kill(pid, SIGKILL);
    run.status = reap(pid);
    return run;
}

}  // namespace hidtest
