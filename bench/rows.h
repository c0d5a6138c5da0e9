/* SPDX-License-Identifier: MIT */
// The rows of the session table, as bench/run writes them: per row the
// session's environment, the hidprefs command and the desktop's own tool
// doing the same work, or a program that times both sides itself.
#ifndef HIDPREFS_BENCH_ROWS_H
#define HIDPREFS_BENCH_ROWS_H

#include <string>
#include <utility>
#include <vector>

#include "timed_process.h"

namespace bench {

// The processes of one repetition of a side, run in turn.
using Work = std::vector<Argv>;

struct Row {
    std::string session;
    std::string work;         // what both sides do ("read one setting")
    std::string commandText;  // the hidprefs side, as the table shows it
    std::string peerText;     // the peer's side
    double goal = 0;          // the ratio hidprefs / peer may reach
    std::vector<std::pair<std::string, std::string>> environment;
    // Run k of a round (both sides counted, in the order they run) takes
    // variant k % size of its side: sets alternate between values, so that
    // every set changes what the session holds.
    std::vector<Work> command;
    std::vector<Work> peer;
    // Not empty: a program that runs both sides in its own process and
    // prints {"command": seconds, "peer": seconds, "ok": bool} for one round.
    Argv selfTimed;
};

struct Plan {
    int rounds = 3;
    int repeats = 21;
    std::vector<Row> rows;
};

// Reads the plan from a JSON file; false with the reason on standard error.
bool readPlan(const std::string &path, Plan &plan);

}  // namespace bench

#endif
