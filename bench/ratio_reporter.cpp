// SPDX-License-Identifier: MIT
#include "ratio_reporter.h"

#include <cstdio>

namespace bench {
namespace {

// Collects a time per benchmark while the console output goes on as usual, then prints a markdown
// table of ratios. ReportRuns fills nanoseconds_ by benchmark name. Finalize looks up both names
// of each comparison there, so it must come after the runs; it also lists the figures and gathers
// every verdict in allMet_.
std::string formatTime(double ns) {
    char text[32];
    // The unit is picked before rounding: 2500 gives "2.50 us", but 999.96 still prints as "1000.0
    // ns".
    if (ns < 1e3)
        std::snprintf(text, sizeof text, "%.1f ns", ns);
    else if (ns < 1e6)
        std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    return text;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.error_occurred || run.iterations == 0) continue;
        std::string name = run.run_name.str();
        // With repetitions, the median stands for the benchmark.
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name != "median") continue;
            // Remembering the name across calls keeps a later single repetition from overwriting
            // the median.
            medians_.insert(name);
        } else if (medians_.count(name)) {
            continue;
        }
        // The multiplier is units per second, so 2.5 us becomes 2.5 * 1e9 / 1e6 = 2500 ns.
        nanoseconds_[name] =
            run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::FILE *out = stdout;
    std::fprintf(out, "\n| operation | time | floor | floor time | ratio | goal | |\n");
    std::fprintf(out, "|---|---:|---|---:|---:|---:|---|\n");
    for (const Comparison &c : comparisons_) {
        auto op = nanoseconds_.find(c.operation), fl = nanoseconds_.find(c.floor);
        // A skipped or filtered-out benchmark has no entry, and that counts as a goal not met. The
        // test on the floor's time also guards the division below.
        if (op == nanoseconds_.end() || fl == nanoseconds_.end() || fl->second <= 0) {
            std::fprintf(out, "| %s | | %s | | | | not measured |\n", c.operation.c_str(),
                         c.floorLabel.c_str());
            allMet_ = false;
            continue;
        }
        double ratio = op->second / fl->second;
        char goal[16] = "-", verdict[64] = "";
        // A goal of 0 means the ratio is shown for information, with no verdict. Otherwise a ratio
        // of 1.8 against a goal of 1.5 reads "missed by 20%".
        if (c.goal > 0) {
            bool met = ratio <= c.goal;
            allMet_ = allMet_ && met;
            std::snprintf(goal, sizeof goal, "%.1fx", c.goal);
            if (met)
                std::snprintf(verdict, sizeof verdict, "met");
            else
                std::snprintf(verdict, sizeof verdict, "missed by %.0f%%",
                              (ratio / c.goal - 1) * 100);
        }
        std::fprintf(out, "| %s | %s | %s | %s | %.2fx | %s | %s |\n", c.operation.c_str(),
                     formatTime(op->second).c_str(), c.floorLabel.c_str(),
                     formatTime(fl->second).c_str(), ratio, goal, verdict);
    }
    for (const Figure &f : figures_) {
        allMet_ = allMet_ && f.met;
        std::fprintf(out, "| %s | %s | | | | %s | %s |\n", f.what.c_str(), f.value.c_str(),
                     f.goal.c_str(), f.goal == "-" ? "" : f.met ? "met" : "missed");
    }
    std::fflush(out);
}

}  // namespace bench
