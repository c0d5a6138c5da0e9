/* SPDX-License-Identifier: MIT */
// Exports of the floor library (everything else in it stays hidden).
#ifndef HIDPREFS_BENCH_FLOOR_EXPORT_H
#define HIDPREFS_BENCH_FLOOR_EXPORT_H

#define BENCH_FLOOR_API __attribute__((visibility("default")))

#endif
