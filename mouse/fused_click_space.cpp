// SPDX-License-Identifier: MIT
#include "mouse/fused_click_space.h"

#include <cmath>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "fused_click_space.cpp must be built without fast or finite-only floating-point math"
#endif

namespace hidprefs {

// The product stays unrounded until 2 is added; 0.5 gives 5.0, and a NaN or infinite time stays
// so.
double fusedClickSpace(double seconds) { return std::fma(seconds, 6.0, 2.0); }

}  // namespace hidprefs
