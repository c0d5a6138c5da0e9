// SPDX-License-Identifier: MIT
// The session table: each row's hidprefs command beside the desktop's own
// tool doing the same work, both as whole processes, in rounds. Within a
// round the two sides take turns (which goes first alternates), so that both
// see the same machine; a round's ratio is the ratio of the two medians.
// The peak resident sets come from one more run of each variant, untimed.
// bench/run pins this program, and the daemons, to one CPU.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "breakdown.h"
#include "peak_resident.h"
#include "rows.h"
#include "timed_process.h"

namespace {

struct Side {
    std::vector<double> medians;  // seconds, one per round
    long peakKiB = -1;            // the largest VmHWM of its processes; -1 none
};

struct Result {
    std::vector<double> ratios;  // one per round
    Side command, peer;
    bool measured = true;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One run of each variant of both sides, with errors shown: what a timed run
// would hide when it fails.
bool warmUp(const bench::Row &row, const bench::Environment &environment) {
    for (const auto *side : {&row.command, &row.peer})
        for (const bench::Work &work : *side) {
            bench::Timing timing = bench::runTimed(work, environment, true);
            if (!timing.ok) {
                std::fprintf(stderr, "hidprefs bench: %s %s: %s failed\n", row.session.c_str(),
                             row.work.c_str(), timing.failed.c_str());
                return false;
            }
        }
    return true;
}

bool runRound(const bench::Row &row, const bench::Environment &environment, int repeats,
              Result &result) {
    std::vector<double> command, peer;
    for (int i = 0; i < repeats; ++i) {
        // The variant goes by the place in the sequence of runs, not by the
        // side: a set then always changes what the run before it left, and
        // the side that goes second never writes what the first just wrote.
        bool oursFirst = i % 2 == 0;
        size_t firstRun = size_t(2 * i), secondRun = firstRun + 1;
        const bench::Work &ours =
            row.command[(oursFirst ? firstRun : secondRun) % row.command.size()];
        const bench::Work &theirs = row.peer[(oursFirst ? secondRun : firstRun) % row.peer.size()];
        bench::Timing first = bench::runTimed(oursFirst ? ours : theirs, environment);
        bench::Timing second = bench::runTimed(oursFirst ? theirs : ours, environment);
        const bench::Timing &a = oursFirst ? first : second, &b = oursFirst ? second : first;
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "hidprefs bench: %s %s: %s failed\n", row.session.c_str(),
                         row.work.c_str(), (a.ok ? b : a).failed.c_str());
            return false;
        }
        command.push_back(a.seconds);
        peer.push_back(b.seconds);
    }
    result.command.medians.push_back(median(command));
    result.peer.medians.push_back(median(peer));
    result.ratios.push_back(result.command.medians.back() / result.peer.medians.back());
    return true;
}

bool runSelfTimed(const bench::Row &row, const bench::Environment &environment, Result &result) {
    std::string output;
    if (!bench::runForOutput(row.selfTimed, environment, output)) {
        std::fprintf(stderr, "hidprefs bench: %s %s: %s failed\n", row.session.c_str(),
                     row.work.c_str(), row.selfTimed[0].c_str());
        return false;
    }
    nlohmann::json round = nlohmann::json::parse(output, nullptr, false);
    if (round.is_discarded() || !round.value("ok", false) || !round.contains("command") ||
        !round.contains("peer")) {
        std::fprintf(stderr, "hidprefs bench: %s %s: no timing in \"%s\"\n", row.session.c_str(),
                     row.work.c_str(), output.c_str());
        return false;
    }
    result.command.medians.push_back(round["command"].get<double>());
    result.peer.medians.push_back(round["peer"].get<double>());
    result.ratios.push_back(result.command.medians.back() / result.peer.medians.back());
    return true;
}

std::string fixed(const char *format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string mib(long kib) { return kib > 0 ? fixed("%.1f", double(kib) / 1024.0) : "-"; }

void printTable(const bench::Plan &plan, const std::vector<Result> &results) {
    std::printf("| session | work | ratio | runs | spread | goal | ms hidprefs / peer | "
                "peak RSS MiB hidprefs / peer |\n|---|---|---|---|---|---|---|---|\n");
    int met = 0;
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const bench::Row &row = plan.rows[i];
        const Result &result = results[i];
        if (!result.measured) {
            std::printf("| %s | %s | not measured | | | <= %.1fx | | |\n", row.session.c_str(),
                        row.work.c_str(), row.goal);
            continue;
        }
        std::string runs;
        for (double ratio : result.ratios) {
            if (!runs.empty()) runs += ' ';
            runs += fixed("%.2f", ratio);
        }
        auto [low, high] = std::minmax_element(result.ratios.begin(), result.ratios.end());
        bool within = *high <= row.goal;
        met += within;
        std::printf("| %s | %s | %.2fx | %s | %.2f | <= %.1fx %s | %.2f / %.2f | %s / %s |\n",
                    row.session.c_str(), row.work.c_str(), median(result.ratios), runs.c_str(),
                    *high - *low, row.goal, within ? "met" : "MISSED",
                    median(result.command.medians) * 1e3, median(result.peer.medians) * 1e3,
                    mib(result.command.peakKiB).c_str(), mib(result.peer.peakKiB).c_str());
    }
    std::printf("\n%d of %zu rows within their goals in every run (%d runs, %d repetitions "
                "each; ratio: the median of the runs' ratios; spread: highest minus lowest).\n\n",
                met, plan.rows.size(), plan.rounds, plan.repeats);
    for (const bench::Row &row : plan.rows)
        std::printf("- %s, %s: `%s` against `%s`\n", row.session.c_str(), row.work.c_str(),
                    row.commandText.c_str(), row.peerText.c_str());
}

long peakOfSide(const std::vector<bench::Work> &side, const bench::Environment &environment) {
    long peak = -1;
    for (const bench::Work &work : side) {
        long one = bench::peakResidentKiB(work, environment);
        if (one < 0) return -1;
        peak = std::max(peak, one);
    }
    return peak;
}

bool overGoal(const bench::Row &row, const Result &result) {
    return result.measured && !result.ratios.empty() &&
           *std::max_element(result.ratios.begin(), result.ratios.end()) > row.goal;
}

// The counts of both sides of each row over its goal, from one run of each:
// the command's first variant, then the peer's second, so that the peer's
// set too changes what the command's left.
void printBreakdown(const bench::Plan &plan, const std::vector<Result> &results,
                    const std::vector<bench::Environment> &environments, const std::string &rowsPath) {
    std::string scratch = rowsPath.substr(0, rowsPath.find_last_of('/') + 1);
    std::string table;
    bool uncounted = false;
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const bench::Row &row = plan.rows[i];
        if (!overGoal(row, results[i]) || !row.selfTimed.empty()) continue;
        std::string name = row.session + " " + row.work;
        bench::Counts ours = bench::countWork(row.command[0], environments[i], scratch);
        bench::Counts theirs =
            bench::countWork(row.peer[1 % row.peer.size()], environments[i], scratch);
        uncounted |= ours.empty() || theirs.empty();
        table += bench::breakdownLine(name + " | hidprefs", ours);
        table += bench::breakdownLine(name + " | peer", theirs);
    }
    if (table.empty()) return;
    std::printf("\nRows over their goal, one run of each side under perf stat (the processes and "
                "their children; send: sendmsg, sendto, write, writev; receive: recvmsg, "
                "recvfrom, read):\n\n%s%s",
                bench::breakdownHeader().c_str(), table.c_str());
    if (uncounted) std::printf("\n(-: perf could not count that side here.)\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROWS.json\n", argv[0]);
        return 2;
    }
    bench::Plan plan;
    if (!bench::readPlan(argv[1], plan)) return 1;

    std::vector<bench::Environment> environments;
    for (const bench::Row &row : plan.rows) environments.emplace_back(row.environment);
    std::vector<Result> results(plan.rows.size());
    bool allMeasured = true;
    for (size_t i = 0; i < plan.rows.size(); ++i)
        if (plan.rows[i].selfTimed.empty() && !warmUp(plan.rows[i], environments[i]))
            results[i].measured = allMeasured = false;

    // A round runs every row once, so that a busy moment of the machine
    // falls on one round of many rows rather than on all rounds of one.
    for (int round = 0; round < plan.rounds; ++round) {
        for (size_t i = 0; i < plan.rows.size(); ++i) {
            if (!results[i].measured) continue;
            const bench::Row &row = plan.rows[i];
            bool ok = row.selfTimed.empty() ? runRound(row, environments[i], plan.repeats, results[i])
                                            : runSelfTimed(row, environments[i], results[i]);
            if (!ok) results[i].measured = allMeasured = false;
        }
        std::fprintf(stderr, "hidprefs bench: run %d of %d done\n", round + 1, plan.rounds);
    }
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        if (!results[i].measured || !plan.rows[i].selfTimed.empty()) continue;
        results[i].command.peakKiB = peakOfSide(plan.rows[i].command, environments[i]);
        results[i].peer.peakKiB = peakOfSide(plan.rows[i].peer, environments[i]);
    }
    printTable(plan, results);
    printBreakdown(plan, results, environments, argv[1]);
    return allMeasured ? 0 : 1;
}
