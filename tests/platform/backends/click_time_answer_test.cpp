// SPDX-License-Identifier: MIT
// The click time the event system answers while a session holds one: the
// local time when both come to the same whole millisecond, rounded halves
// away from zero as round() does, else the session's.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "backends/session_settings.h"

namespace {

using hidbackend::session::answerForClickTime;
using hidbackend::session::meaningfulClickTime;

double expectedAnswer(double session, double local) {
    if (meaningfulClickTime(local) && std::round(local * 1000.0) == std::round(session * 1000.0))
        return local;
    return session;
}

TEST(ClickTimeAnswer, KeepsTheLocalTimeExactlyWhenRoundDoes) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {0.0, -0.0, inf, -inf, nan, 1e300, -1e300, 0x1p52 / 1000,
                               -0x1p52 / 1000, 0x1p53 / 1000, -0.0005, -0.0015};
    std::vector<double> locals = {0.0005, 0.0015, 0.0025, 0.4995, 0.5, 0.5005, 9.9995, 10.0,
                                  std::nextafter(10.0, 11.0), 1e-9, 0.0, -0.5, nan, inf};
    // Times on either side of each half millisecond up to 10 s, where the
    // rounding direction decides.
    for (int k = 0; k <= 10000; ++k) {
        double half = (k + 0.5) / 1000;
        for (double t : {half, std::nextafter(half, 0.0), std::nextafter(half, 1.0), k / 1000.0})
            locals.push_back(t);
    }
    int mismatches = 0;
    auto check = [&](double session, double local) {
        double got = answerForClickTime(session, local);
        double want = expectedAnswer(session, local);
        if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want) || mismatches == 10)
            return;
        ++mismatches;
        ADD_FAILURE() << std::hexfloat << "session " << session << ", local " << local << ": "
                      << got << " in place of " << want;
    };
    for (size_t i = 0; i < locals.size(); ++i) {
        double local = locals[i];
        for (double session : specials) check(session, local);
        // Its neighbours: the times just across the same half millisecond.
        for (size_t j = i < 4 ? 0 : i - 4; j < std::min(locals.size(), i + 5); ++j)
            check(locals[j], local);
        for (double step : {0.0004, -0.0004, 0.0005, -0.0005, 0.001, -0.001})
            check(local + step, local);
    }
}

}  // namespace
