// What a one-shot process costs from spawn to exit: a program started with
// posix_spawn and waited for, its output thrown away.
#ifndef HIDPREFS_BENCH_PROCESS_START_H
#define HIDPREFS_BENCH_PROCESS_START_H

#include <string>
#include <vector>

namespace bench {

// Runs `argv` (argv[0] is the program's path) in the current environment;
// true when it exited with status 0.
bool runToCompletion(const std::vector<std::string> &argv);

}  // namespace bench

#endif
