// SPDX-License-Identifier: MIT
#include "config_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace hidtest::kde {
namespace {

// status stays -1 when the pipe or the spawn fails or the child dies by a signal; a normal exit
// gives 0 to 255.
struct Result {
    int status = -1;
    std::string out;
};

// The argv pointers borrow the strings in args, so args has to outlive the spawn; the null at the
// end closes the list.
Result run(const std::vector<std::string> &args) {
    Result result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close on exec; dup2 gives the child a descriptor 1 without that flag, so only
    // its standard output reaches the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the reading starts, or read would never see the end
    // of the output.
    close(out[1]);
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(out[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, got);
    close(out[0]);
    if (spawned != 0) return result;
    int status = 0;
    // Waiting comes after the pipe is drained, since a child blocked on a full pipe would not
    // exit.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// Each group level gets a --group of its own, outermost first: Libinput, Defaults, Touchpad makes
// [Libinput][Defaults][Touchpad].
std::vector<std::string> command(const char *tool, const std::string &file,
                                 const std::vector<std::string> &groups, const std::string &key) {
    std::vector<std::string> args{tool, "--file", file};
    for (const std::string &group : groups) {
        args.push_back("--group");
        args.push_back(group);
    }
    args.push_back("--key");
    args.push_back(key);
    return args;
}

}  // namespace

std::string readConfig(const std::string &file, const std::vector<std::string> &groups,
                       const std::string &key) {
    std::vector<std::string> args = command("kreadconfig5", file, groups, key);
    args.push_back("--default");
    args.push_back(kMissing);
    Result result = run(args);
    if (result.status != 0) return "(kreadconfig5 failed)";
    if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result.out;
}

int writeConfig(const std::string &file, const std::vector<std::string> &groups,
                const std::string &key, const std::string &value) {
    std::vector<std::string> args = command("kwriteconfig5", file, groups, key);
    args.push_back(value);
    return run(args).status;
}

}  // namespace hidtest::kde
