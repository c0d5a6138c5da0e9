// SPDX-License-Identifier: MIT
#include "peak_resident.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

long highWaterKiB(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    long kib = -1;
    if (std::FILE *status = std::fopen(path.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &kib);
        std::fclose(status);
    }
    return kib;
}

long peakOf(const Argv &argv, const Environment &environment) {
    std::vector<char *> words;
    for (const std::string &word : argv) words.push_back(const_cast<char *>(word.c_str()));
    words.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvpe(words[0], words.data(), environment.envp());
        _exit(127);
    }
    // The first stop is the exec's; from there on a later exec (of a program
    // a wrapper hands over to) and the exit are reported as events, and the
    // process dies with this one.
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    long peak = -1;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int signal = 0;
        int event = status >> 16;
        if (event == PTRACE_EVENT_EXIT)
            peak = highWaterKiB(pid);
        else if (event == 0)
            signal = WSTOPSIG(status);  // the process's own signal, passed on
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(long(signal)));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

}  // namespace

long peakResidentKiB(const std::vector<Argv> &processes, const Environment &environment) {
    long peak = -1;
    for (const Argv &argv : processes) {
        long one = peakOf(argv, environment);
        if (one < 0) return -1;
        peak = std::max(peak, one);
    }
    return peak;
}

}  // namespace bench
