/* SPDX-License-Identifier: MIT */
// The console reporter, plus a table printed at the end of the run: each
// operation beside its floor, measured in the same run, with the ratio and
// the goal it is held to.
#ifndef HIDPREFS_BENCH_RATIO_REPORTER_H
#define HIDPREFS_BENCH_RATIO_REPORTER_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

struct Comparison {
    std::string operation;  // benchmark name of the operation
    std::string floor;      // benchmark name of its floor
    std::string floorLabel; // what the floor is, for the table
    double goal;            // the ratio operation / floor must not exceed; 0: none
};

// A measured figure that is not a time (peak memory), for the same table.
struct Figure {
    std::string what;
    std::string value;
    std::string goal;
    bool met;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void compare(Comparison comparison) { comparisons_.push_back(std::move(comparison)); }
    void addFigure(Figure figure) { figures_.push_back(std::move(figure)); }

    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

    // Whether every goal of the table was met (after Finalize()).
    bool allMet() const { return allMet_; }

private:
    std::map<std::string, double> nanoseconds_;  // per iteration, real time
    std::set<std::string> medians_;
    std::vector<Comparison> comparisons_;
    std::vector<Figure> figures_;
    bool allMet_ = true;
};

}  // namespace bench

#endif
