/* SPDX-License-Identifier: MIT */
// A record as a file the store keeps (durable/file.h).
#ifndef HIDPREFS_PLATFORM_SRC_STORE_RECORD_FILE_H
#define HIDPREFS_PLATFORM_SRC_STORE_RECORD_FILE_H

#include <cstddef>

#include "durable/file.h"
#include "store/location.h"

namespace store {

// Records larger than this are neither read nor written: no record of this
// store comes near.
constexpr size_t kMaxRecordBytes = size_t(64) << 20;

// The record of `where` in its open folder `folder`: "<application>.json",
// kept aside as "<application>.json.corrupt-<UTC time>[-N]" when damaged;
// 0644 machine-wide, for every user of the machine to read, 0600 for a
// user's own.
durable::File recordFile(const Location &where, int folder);

}  // namespace store

#endif
