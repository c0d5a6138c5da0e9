// What the property sets and the handle lookup cannot cost less than: the
// same amount of work done by plain code, with no property values and no
// event-system dispatch.
#ifndef HIDPREFS_BENCH_PROPERTY_FLOORS_H
#define HIDPREFS_BENCH_PROPERTY_FLOORS_H

#include <cstdint>

namespace bench {

// Three heap allocations (the numbers 0 and 1 and a vector reserved for 12
// pairs), six appends of (key, number) pairs, one indirect call with the set.
void trackpadBehaviorFloor(int32_t tapLevel, int32_t scrollLevel, int32_t rightClick);
// The same with three appends.
void trackpadTapFloor(int32_t tapLevel);
// Three heap allocations (the behaviour number, 192 and 0) and eight indirect
// calls, one per property, each status tested.
void typingFilterFloor(int32_t behavior);
// A plain function, never inlined, that returns a global word.
uint32_t handleFloor();

}  // namespace bench

#endif
