#include "peak_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store_floor.h"

namespace bench {

PeakMemory measureWriter(const Record &record) {
    PeakMemory result;
    if (!record.restore()) return result;
    record.use();
    // What this process has freed goes back to the system first: a forked
    // child starts with the parent's resident pages counted as its own.
    malloc_trim(0);
    int out[2];
    if (pipe(out) != 0) return result;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(HIDPREFS_BENCH_WRITER, HIDPREFS_BENCH_WRITER, static_cast<char *>(nullptr));
        _exit(127);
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
