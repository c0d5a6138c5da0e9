// SPDX-License-Identifier: MIT
// The writer whose peak memory the benchmark reports: one keyboard type
// written into the record the environment points at, then the process's own
// peak resident set (VmHWM, KiB) on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hidprefs/hidprefs.h>

int main() {
    writeKeyboardType(5, 9, 9, 9);
    long peak = -1;
    if (std::FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
        std::fclose(status);
    }
    std::printf("%ld\n", peak);
    return peak > 0 ? 0 : 1;
}
