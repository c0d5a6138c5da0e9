/* SPDX-License-Identifier: MIT */
// Where a side's time goes: its processes run once more under `perf stat`,
// counting system calls (all, and those that connect, send and receive),
// page faults and context switches of the process and its children.
#ifndef HIDPREFS_BENCH_BREAKDOWN_H
#define HIDPREFS_BENCH_BREAKDOWN_H

#include <map>
#include <string>

#include "rows.h"
#include "timed_process.h"

namespace bench {

// Counts by column name (see kColumns in breakdown.cpp), summed over the
// processes; empty when perf could not count them.
using Counts = std::map<std::string, double>;

Counts countWork(const Work &work, const Environment &environment, const std::string &scratch);

// The markdown header and one row of counts.
std::string breakdownHeader();
std::string breakdownLine(const std::string &what, const Counts &counts);

}  // namespace bench

#endif
