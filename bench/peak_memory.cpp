// SPDX-License-Identifier: MIT
#include "peak_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store_floor.h"

extern char **environ;

namespace bench {

PeakMemory measureWriter(const Record &record) {
    PeakMemory result;
    if (!record.restore()) return result;
    record.use();
    int out[2];
    if (pipe(out) != 0) return result;
    // posix_spawn starts the child without a copy of this process's pages
    // (it shares them until the exec), so none of them count as the child's.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return result;
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::fflush(nullptr);
    pid_t child = -1;
    char *argv[] = {const_cast<char *>(HIDPREFS_BENCH_WRITER), nullptr};
    int failed = posix_spawn(&child, HIDPREFS_BENCH_WRITER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    close(out[1]);
    char text[64] = {};
    size_t got = 0;
    while (got < sizeof text - 1) {
        ssize_t n = read(out[0], text + got, sizeof text - 1 - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(out[0]);
    // wait4 gives this child's own ru_maxrss, as getrusage(RUSAGE_CHILDREN)
    // would if it were the only child ever waited for.
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return result;
    result.maxRssKiB = usage.ru_maxrss;
    result.ownPeakKiB = std::atol(text);
    result.ok = benchfloor::entryCount(record.path.c_str()) == record.entries + 1;
    return result;
}

}  // namespace bench
