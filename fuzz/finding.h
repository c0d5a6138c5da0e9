/* SPDX-License-Identifier: MIT */
// A broken invariant is a finding: say which, then abort so that libFuzzer
// keeps the input that caused it.
#ifndef HIDPREFS_FUZZ_FINDING_H
#define HIDPREFS_FUZZ_FINDING_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                      \
    do {                                                                 \
        if (!(condition)) {                                              \
            std::fprintf(stderr, "finding: %s (%s)\n", what, #condition); \
            std::abort();                                                \
        }                                                                \
    } while (0)

#endif
