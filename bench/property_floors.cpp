/*
 * Does by hand the allocations, appends and indirect calls that a property set needs, and throws
 * the results away. The receiving functions are kept out of line and touch their arguments, so the
 * compiler must really build what is passed to them. Numbers are shared by pointer within a set,
 * and each floor frees its own after the last call.
 */
#include "property_floors.h"

#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {
namespace {

struct Number {
    int32_t value;
};
using Pairs = std::vector<std::pair<const char *, const Number *>>;

// Reading the data pointer through DoNotOptimize makes the pairs count as used, so filling the
// vector cannot be dropped.
__attribute__((noinline)) int32_t acceptSet(const Pairs &pairs) {
    benchmark::DoNotOptimize(pairs.data());
    return 0;
}
__attribute__((noinline)) int32_t acceptOne(const char *key, const Number *value) {
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(value);
    return 0;
}

// Through volatile pointers, so that the compiler can neither inline the call
// nor drop it: the call stays what the event-system dispatch is, indirect.
int32_t (*volatile sendSet)(const Pairs &) = acceptSet;
int32_t (*volatile sendOne)(const char *, const Number *) = acceptOne;

uint32_t handleWord = 1;

}  // namespace

// With levels 2 and 1 and right click 256, the six values are 1, 1, 0, 1, 0, 1: each level
// switches on the keys whose threshold it exceeds.
void trackpadBehaviorFloor(int32_t tapLevel, int32_t scrollLevel, int32_t rightClick) {
    auto *zero = new Number{0};
    auto *one = new Number{1};
    Pairs set;
    // Room for all pairs at once keeps the appends from allocating again, which would raise the
    // count of three.
    set.reserve(12);
    set.emplace_back("Clicking", tapLevel > 0 ? one : zero);
    set.emplace_back("Dragging", tapLevel > 1 ? one : zero);
    set.emplace_back("DragLock", tapLevel > 2 ? one : zero);
    set.emplace_back("TrackpadScroll", scrollLevel > 0 ? one : zero);
    set.emplace_back("TrackpadHorizScroll", scrollLevel > 1 ? one : zero);
    set.emplace_back("TrackpadRightClick", rightClick != 0 ? one : zero);
    sendSet(set);
    delete zero;
    delete one;
}

void trackpadTapFloor(int32_t tapLevel) {
    auto *zero = new Number{0};
    auto *one = new Number{1};
    Pairs set;
    set.reserve(12);
    set.emplace_back("Clicking", tapLevel > 0 ? one : zero);
    set.emplace_back("Dragging", tapLevel > 1 ? one : zero);
    set.emplace_back("DragLock", tapLevel > 2 ? one : zero);
    sendSet(set);
    delete zero;
    delete one;
}

void typingFilterFloor(int32_t behavior) {
    static const char *const kKeys[] = {
        "JitterNoMove",           "JitterNoClick",     "PalmNoAction When Typing",
        "PalmNoAction Permanent", "TwofingerNoAction", "OutsidezoneNoAction When Typing"};
    auto *value = new Number{behavior};
    auto *jitter = new Number{192};
    auto *zero = new Number{0};
    int32_t refused = 0;
    // Six calls here and two below make eight. Summing the refusals gives each status a use, so
    // its test stays in the code.
    for (const char *key : kKeys) refused += sendOne(key, value) != 0;
    refused += sendOne("Use Velkran Settings for W", zero) != 0;
    refused += sendOne("Trackpad Jitter Milliseconds", jitter) != 0;
    benchmark::DoNotOptimize(refused);
    delete value;
    delete jitter;
    delete zero;
}

__attribute__((noinline)) uint32_t handleFloor() { return handleWord; }

}  // namespace bench
