/* SPDX-License-Identifier: MIT */
// The click space before it is made a float: the double-click time x 6 + 2,
// rounded once.
#pragma once

namespace hidprefs {

// seconds x 6 + 2 with one rounding to double, in the caller's rounding mode:
// one fused multiply-add, std::fma(seconds, 6.0, 2.0).
double fusedClickSpace(double seconds);

}  // namespace hidprefs
