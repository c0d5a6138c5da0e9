/* SPDX-License-Identifier: MIT */
// The peak resident memory of a process that writes one keyboard type into a
// prepared record: the writer program, run as a child.
#ifndef HIDPREFS_BENCH_PEAK_MEMORY_H
#define HIDPREFS_BENCH_PEAK_MEMORY_H

#include "records.h"

namespace bench {

struct PeakMemory {
    bool ok = false;
    long maxRssKiB = 0;   // the child's ru_maxrss, its time in this process's pages included
    long ownPeakKiB = 0;  // the child's own peak (VmHWM) after exec, as it reported it
};

// Runs the writer on `record` (restored first) and checks that its write
// took: the machine-wide record then holds one entry more.
PeakMemory measureWriter(const Record &record);

}  // namespace bench

#endif
