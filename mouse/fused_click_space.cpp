// seconds x 6 + 2 rounded once, without the maths library: its fma() is the
// one thing the settings library would need it for, and every process that
// loads the library would map it too.
//
// The product and the sum are formed exactly as integers. The one rounding is
// then a hardware addition of two doubles whose exact sum is the result
// rounded to odd at 55 bits: two bits more than a double keeps, the last one
// sticky, which rounds to 53 bits in every mode exactly as the exact result
// does, and raises the inexact flag when it does. A power of two then scales
// it into place, exactly unless the result overflows, and then with the value
// and flags of an overflowing fused result, because it is the rounded value
// that is scaled.
#include "mouse/fused_click_space.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "fused_click_space.cpp must be built without fast or finite-only floating-point math"
#endif

namespace hidprefs {

#if defined(__SIZEOF_INT128__)

namespace {

using Wide = unsigned __int128;

constexpr int kKeptBits = 55;  // a double's 53, a rounding bit and a sticky bit

int bitLength(Wide n) {
    auto high = static_cast<uint64_t>(n >> 64);
    if (high) return 128 - std::countl_zero(high);
    return 64 - std::countl_zero(static_cast<uint64_t>(n));
}

double withSign(double magnitude, bool negative) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) |
                                 (static_cast<uint64_t>(negative) << 63));
}

double powerOfTwo(int exponent) {  // a normal double's exponent
    return std::bit_cast<double>(static_cast<uint64_t>(exponent + 1023) << 52);
}

// ±n x 2^exponent, n > 0, rounded once in the current mode.
double rounded(Wide n, int exponent, bool negative) {
    int length = bitLength(n);
    if (length > kKeptBits) {
        int dropped = length - kKeptBits;
        bool sticky = (n & ((Wide{1} << dropped) - 1)) != 0;
        n = (n >> dropped) | static_cast<Wide>(sticky);
        exponent += dropped;
    } else {
        n <<= kKeptBits - length;
        exponent -= kKeptBits - length;
    }
    auto kept = static_cast<uint64_t>(n);
    // Both halves are exact as doubles: 53 bits and 2 bits.
    double high = withSign(static_cast<double>(kept & ~uint64_t{3}), negative);
    double low = withSign(static_cast<double>(kept & 3), negative);
    return (high + low) * powerOfTwo(exponent);
}

}  // namespace

double fusedClickSpace(double seconds) {
    auto bits = std::bit_cast<uint64_t>(seconds);
    bool negative = bits >> 63;
    int biased = static_cast<int>(bits >> 52) & 0x7ff;
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    // Infinity stays itself and NaN comes out quieted, as from a fused
    // multiply-add, and ±0 gives 2 exactly.
    if (biased == 0x7ff) return seconds + 2.0;
    if (biased == 0 && fraction == 0) return 2.0;

    // seconds = ±m x 2^e, so seconds x 6 = ±3m x 2^(e+1), and the 2 added is
    // 1 x 2^1. 3m is never a power of two, so the sum is never zero.
    uint64_t m = biased ? fraction | (uint64_t{1} << 52) : fraction;
    int productExponent = (biased ? biased : 1) - 1075 + 1;
    Wide product = Wide{3} * m;  // below 2^55

    int gap = productExponent - 1;
    if (gap >= 0) {
        // The 2 is the lower part. Within 64 bits of the product the sum is
        // held exactly; further below it only decides the sticky bit, two
        // places under the product.
        if (gap <= 64) {
            Wide shifted = product << gap;
            return rounded(negative ? shifted - 1 : shifted + 1, 1, negative);
        }
        Wide quarter = product << 2;
        return rounded(negative ? quarter - 1 : quarter + 1, productExponent - 2, negative);
    }
    // The product is the lower part.
    int rise = -gap;
    if (rise <= 120) {
        Wide two = Wide{1} << rise;
        if (!negative) return rounded(two + product, productExponent, false);
        if (two > product) return rounded(two - product, productExponent, false);
        return rounded(product - two, productExponent, true);
    }
    // The product lies below 2^-64 while the sum is about 2: only the sticky
    // bit, on the side of the product's sign, is left of it.
    Wide two = Wide{1} << 60;
    return rounded(negative ? two - 1 : two + 1, 1 - 60, false);
}

#else

double fusedClickSpace(double seconds) { return std::fma(seconds, 6.0, 2.0); }

#endif

}  // namespace hidprefs
