// SPDX-License-Identifier: MIT
// One benchmark run that puts each operation beside its floor and prints the
// ratio table at the end (see README, "Benchmarks").
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <hidprefs/hidprefs.h>

#include "keyfile_peer.h"
#include "peak_memory.h"
#include "ratio_reporter.h"
#include "records.h"
#include "store_floor.h"

namespace {

// Each size gets its own record, its own key file and its own set of rows in the table. The goals
// further down depend on these sizes.
constexpr int kSizes[] = {1, 100, 1000, 10000};
constexpr int kMemorySize = 100000;
constexpr double kMemoryGoalMiB = 24;
// KiB in one MiB. Peak figures arrive in KiB, so this divides them for printing and multiplies the
// goal for comparing: 24 MiB is 24576 KiB.
constexpr double kMiB = 1024.0;

// --- keyboard types on records of each size --------------------------------

// Looks up the record's middle identity; false when the answer is wrong.
bool lookupOnce(const bench::Record &r, bool other) {
    // Half the entry count is always a valid index: 0 for one entry, 500 for 1000. The type starts
    // at -1, which no record made with i % 97 would hold.
    PropertyValueRef found = copyKeyboardType(1, 2, r.entries / 2);
    int32_t type = -1;
    bool ok = numberGetValue(found, &type) && type == r.typeOf(other);
    releaseValue(found);
    return ok;
}

// A lookup: the walk to the record, its read and its parse, as every lookup
// makes them. Between two, another writer replaced the record with other
// bytes, as the peer's file is between its loads.
void runLookup(benchmark::State &state, const bench::Record *r) {
    r->use();
    bool other = false;
    for (auto _ : state) {
        state.PauseTiming();
        other = !other;
        if (!r->restore(other)) state.SkipWithError("cannot replace the record");
        state.ResumeTiming();
        PropertyValueRef found = copyKeyboardType(1, 2, r->entries / 2);
        benchmark::DoNotOptimize(found);
        releaseValue(found);
    }
    r->restore();
    if (!lookupOnce(*r, false)) state.SkipWithError("wrong lookup");
}

void runLookupFloor(benchmark::State &state, const bench::Record *r) {
    // The scratch buffer and the identity live outside the loop, so the timed part neither builds
    // the identity text nor has to start with a new buffer each round.
    std::string scratch, identity = r->identity();
    bool other = false;
    for (auto _ : state) {
        state.PauseTiming();
        other = !other;
        if (!r->restore(other)) state.SkipWithError("cannot replace the record");
        state.ResumeTiming();
        int32_t type = -1;
        // Follows the same pattern of replacements as runLookupChanged, so the two differ just in
        // who reads and parses the file.
        if (!benchfloor::lookup(r->path.c_str(), identity.c_str(), &type, scratch))
            state.SkipWithError("the floor finds no entry");
        benchmark::DoNotOptimize(type);
    }
    r->restore();
}

// Each write adds the identity 9-9-9 to the record as it was prepared.
void runWrite(benchmark::State &state, const bench::Record *r) {
    r->use();
    for (auto _ : state) {
        state.PauseTiming();
        if (!r->restore()) state.SkipWithError("cannot replace the record");
        state.ResumeTiming();
        // The type comes first, then the three parts of the identity: this stores 5 under 9-9-9,
        // as the floor and the peer do.
        writeKeyboardType(5, 9, 9, 9);
    }
    // Prepared identities all start with 1-2, so 9-9-9 is new and a 1000-entry record must now
    // count 1001. A user record would mean that the write went somewhere other than the
    // machine-wide file. The check must come before the restore below, which removes the added
    // entry.
    if (benchfloor::entryCount(r->path.c_str()) != r->entries + 1 || r->userRecordExists())
        state.SkipWithError("the machine-wide write did not take");
    r->restore();
}

void runWriteFloor(benchmark::State &state, const bench::Record *r) {
    std::string scratch;
    for (auto _ : state) {
        state.PauseTiming();
        // Without a restore in each round, later writes would find 9-9-9 already there and replace
        // a value instead of adding one.
        if (!r->restore()) state.SkipWithError("cannot replace the record");
        state.ResumeTiming();
        if (!benchfloor::write(r->folder, r->name, "9-9-9", 5, scratch))
            state.SkipWithError("the floor cannot write");
    }
    // Counted once after the loop, so the check adds nothing to the measured time. It looks at the
    // result of the last write.
    if (benchfloor::entryCount(r->path.c_str()) != r->entries + 1)
        state.SkipWithError("the floor's write did not take");
    r->restore();
}

// The peer, on the same identities: each lookup loads the key file afresh
// after another writer replaced it, as the store's lookups do.
void runPeerLookup(benchmark::State &state, const bench::KeyFilePeer *peer,
                   const bench::Record *r) {
    std::string identity = r->identity();
    bool other = false;
    for (auto _ : state) {
        state.PauseTiming();
        other = !other;
        if (!peer->restore(other)) state.SkipWithError("cannot replace the key file");
        state.ResumeTiming();
        int32_t type = -1;
        // The answer is compared inside the timed part, but one integer comparison is tiny beside
        // loading a file. The expected type follows the same flip as the file, so a stale form
        // would show as a wrong answer.
        if (!peer->lookup(identity.c_str(), &type) || type != r->typeOf(other))
            state.SkipWithError("the key file gives a wrong answer");
        benchmark::DoNotOptimize(type);
    }
    // Leaves the first form behind for the benchmarks that use this key file next.
    peer->restore();
}

void runPeerWrite(benchmark::State &state, const bench::KeyFilePeer *peer,
                  const bench::Record *r) {
    for (auto _ : state) {
        state.PauseTiming();
        if (!peer->restore()) state.SkipWithError("cannot replace the key file");
        state.ResumeTiming();
        if (!peer->write("9-9-9", 5)) state.SkipWithError("the key file cannot be written");
    }
    // A key file that no longer loads counts as -1, so it fails this test as well as one that
    // lacks the new entry.
    if (peer->entryCount() != r->entries + 1) state.SkipWithError("the key file write did not take");
    peer->restore();
}

// One decimal is kept: 24576 KiB prints as "24.0 MiB" and 1536 KiB as "1.5 MiB".
std::string mib(long kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", double(kib) / kMiB);
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;

    std::vector<std::unique_ptr<bench::Record>> records;
    std::vector<std::unique_ptr<bench::KeyFilePeer>> peers;
    for (int size : kSizes) {
        records.push_back(bench::makeRecord(size));
        if (!records.back()) return 1;
        peers.push_back(bench::KeyFilePeer::make(records.back()->root, size));
        if (!peers.back()) {
            std::fprintf(stderr, "hidprefs bench: cannot make a %d-entry key file\n", size);
            return 1;
        }
    }

    // Peak memory of a writer process of its own (measureWriter()).
    {
        auto small = bench::makeRecord(1), big = bench::makeRecord(kMemorySize);
        if (!small || !big) return 1;
        for (const bench::Record *r : {small.get(), big.get()}) {
            bench::PeakMemory peak = bench::measureWriter(*r);
            if (!peak.ok) {
                std::fprintf(stderr, "hidprefs bench: the writer failed on %d entries\n",
                             r->entries);
                return 1;
            }
            std::string what = "peak memory, a process writing into a " +
                               std::to_string(r->entries) + "-entry record";
            // The writer's own peak after its exec: ru_maxrss also counts the
            // pages of this process that the child ran in before it.
            std::string value = mib(peak.ownPeakKiB) + " (ru_maxrss " + mib(peak.maxRssKiB) + ")";
            bool isBig = r->entries == kMemorySize;
            char goal[32];
            std::snprintf(goal, sizeof goal, "< %.0f MiB", kMemoryGoalMiB);
            reporter.addFigure({what, value, isBig ? goal : "-",
                                !isBig || double(peak.ownPeakKiB) < kMemoryGoalMiB * kMiB});
        }
    }

    for (size_t i = 0; i < records.size(); ++i) {
        const bench::Record *record = records[i].get();
        const bench::KeyFilePeer *peer = peers[i].get();
        std::string n = std::to_string(record->entries);
        auto name = [&](const char *what) { return std::string(what) + "/" + n; };
        benchmark::RegisterBenchmark(name("copyKeyboardType").c_str(), runLookup, record);
        benchmark::RegisterBenchmark(name("read+parse").c_str(), runLookupFloor, record);
        benchmark::RegisterBenchmark(name("GKeyFile re-read").c_str(), runPeerLookup, peer, record);
        benchmark::RegisterBenchmark(name("writeKeyboardType").c_str(), runWrite, record);
        benchmark::RegisterBenchmark(name("read+parse+serialise+replace").c_str(), runWriteFloor, record);
        benchmark::RegisterBenchmark(name("GKeyFile write").c_str(), runPeerWrite, peer, record);
        // The peer sets the bar from 100 entries on; on one entry, fixed
        // costs of either decide.
        double peerGoal = record->entries >= 100 ? 1.0 : 0.0;
        reporter.compare({name("copyKeyboardType"), name("read+parse"), "read + parse", 1.5});
        reporter.compare({name("copyKeyboardType"), name("GKeyFile re-read"),
                          "peer: GKeyFile load + get", peerGoal});
        reporter.compare({name("writeKeyboardType"), name("read+parse+serialise+replace"),
                          "read + parse + serialise + atomic replace", 1.5});
        reporter.compare({name("writeKeyboardType"), name("GKeyFile write"),
                          "peer: GKeyFile load + set + g_file_set_contents_full durable", peerGoal});
    }

    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
