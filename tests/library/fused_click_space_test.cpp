// SPDX-License-Identifier: MIT
// The click space's sum against the maths library's fused multiply-add, bit
// for bit and flag for flag, in each rounding mode.
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "mouse/fused_click_space.h"

namespace {

uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }
double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// Called through pointers, so that nothing is folded or moved across a
// change of rounding mode.
double (*volatile fused)(double) = hidprefs::fusedClickSpace;
double (*volatile reference)(double, double, double) = std::fma;

constexpr int kFlags = FE_INEXACT | FE_OVERFLOW | FE_UNDERFLOW | FE_INVALID | FE_DIVBYZERO;

struct Outcome {
    uint64_t bits;
    int flags;
};

Outcome ours(double seconds) {
    std::feclearexcept(FE_ALL_EXCEPT);
    double result = fused(seconds);
    return {bitsOf(result), std::fetestexcept(kFlags)};
}

Outcome expected(double seconds) {
    std::feclearexcept(FE_ALL_EXCEPT);
    double result = reference(seconds, 6.0, 2.0);
    return {bitsOf(result), std::fetestexcept(kFlags)};
}

// Where the sum is hard to get right: both signs of the special values and
// the extremes; the subnormals; -1/3, where the product nearly cancels the 2;
// the times where the product and the 2 overlap, meet at their edges, or lie
// far apart; the overflow at the top; random times near a second, where the
// product and the 2 share bits and ties of a double come up; and random bit
// patterns of every exponent.
std::vector<double> inputs() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> all = {0.0,
                               -0.0,
                               inf,
                               -inf,
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::max() / 6,
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               fromBits(0x000fffffffffffff),
                               0.5,
                               2.0,
                               -1.0 / 3,
                               1.0 / 3};
    for (double centre : {-1.0 / 3, 1.0 / 3, 2.0, -2.0, std::numeric_limits<double>::max() / 6}) {
        double up = centre, down = centre;
        for (int i = 0; i < 2000; ++i) {
            up = std::nextafter(up, std::numeric_limits<double>::infinity());
            down = std::nextafter(down, -std::numeric_limits<double>::infinity());
            all.push_back(up);
            all.push_back(down);
        }
    }
    for (int exponent = -1100; exponent <= 1030; ++exponent)
        for (double mantissa : {1.0, 1.5, 1.0 / 3 * 4, 1.9999999999999998, 1.0000000000000002})
            for (double sign : {1.0, -1.0}) all.push_back(sign * std::ldexp(mantissa, exponent));
    uint64_t state = 0x9e3779b97f4a7c15u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 300000; ++i) all.push_back(fromBits(next()));
    // Times near 1 s and below, where the 2 and the product share bits.
    for (int i = 0; i < 300000; ++i) {
        uint64_t bits = next();
        int exponent = 1023 - 70 + static_cast<int>(bits % 80);
        all.push_back(fromBits((bits & 0x800fffffffffffffu) | (uint64_t(exponent) << 52)));
    }
    return all;
}

TEST(FusedClickSpace, MatchesTheFusedMultiplyAddInEveryRoundingMode) {
    const std::vector<double> all = inputs();
    struct Mode {
        int mode;
        const char *name;
    } modes[] = {{FE_TONEAREST, "to nearest"},
                 {FE_UPWARD, "upward"},
                 {FE_DOWNWARD, "downward"},
                 {FE_TOWARDZERO, "toward zero"}};
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        ASSERT_EQ(std::fesetround(mode.mode), 0);
        int mismatches = 0;
        for (double seconds : all) {
            Outcome got = ours(seconds), want = expected(seconds);
            if (got.bits == want.bits && got.flags == want.flags) continue;
            ADD_FAILURE() << std::hexfloat << "seconds " << seconds << ": " << fromBits(got.bits)
                          << " flags " << got.flags << ", fused " << fromBits(want.bits)
                          << " flags " << want.flags;
            if (++mismatches == 10) break;
        }
        std::fesetround(FE_TONEAREST);
    }
}

}  // namespace
