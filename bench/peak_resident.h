/* SPDX-License-Identifier: MIT */
// The peak resident set of a process of its own, after its exec: ru_maxrss
// of a child also counts the pages of the parent it was forked or spawned
// from, which would put this program's size under every small peer.
#ifndef HIDPREFS_BENCH_PEAK_RESIDENT_H
#define HIDPREFS_BENCH_PEAK_RESIDENT_H

#include <vector>

#include "timed_process.h"

namespace bench {

// Runs the processes in turn, each stopped as it exits (ptrace's exit
// event) to read its VmHWM; the largest, in KiB, or -1 when one could not
// be run or read.
long peakResidentKiB(const std::vector<Argv> &processes, const Environment &environment);

}  // namespace bench

#endif
