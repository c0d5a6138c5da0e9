// SPDX-License-Identifier: MIT
// The double-click time, and the click space that follows it: time x 6 + 2,
// capped at 14, the same in both directions.
#include <limits>

#include <hidprefs/hidprefs.h>

#include "eventsystem/evs_handle.h"
#include "mouse/fused_click_space.h"

// The click space must come out of one fused multiply-add rounded once to
// double, then once to float, in the caller's rounding mode. Value-changing
// float shortcuts would also let NaN and infinity slip past the cap test.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "double_click.cpp must be built without fast or finite-only floating-point math"
#endif
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the click space is defined for IEEE 754 binary32 and binary64");

namespace {

constexpr float kLargestSpace = 14.0f;

float clickSpaceFor(double threshold) {
    float space = static_cast<float>(hidprefs::fusedClickSpace(threshold));
    // Only a larger value is capped: NaN fails the test and passes through,
    // and there is no lower bound.
    if (space > kLargestSpace) space = kLargestSpace;
    return space;
}

}  // namespace

extern "C" void setDoubleClickThresholdLevel(double threshold) {
    setClickTime(hidprefs::obtainEVSHandle(), threshold);

    float space = clickSpaceFor(threshold);
    ClickSpace record{space, space};
    // Obtained again: when the first open failed, the space gets a second try.
    setClickSpace(hidprefs::obtainEVSHandle(), &record);
}

extern "C" double doubleClickThresholdLevel(void) {
    return clickTime(hidprefs::obtainEVSHandle());
}
