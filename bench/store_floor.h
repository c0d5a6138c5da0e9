/* SPDX-License-Identifier: MIT */
// What a keyboard type lookup and write cannot cost less than: the file's
// bytes read whole, parsed and (for a write) serialised by the store's own
// document reader and writer, and replaced atomically. Built into a private
// library of its own (with its own copy of the property values), so nothing
// of it mixes with the platform library's values.
#ifndef HIDPREFS_BENCH_STORE_FLOOR_H
#define HIDPREFS_BENCH_STORE_FLOOR_H

#include <cstdint>
#include <string>

#include "floor_export.h"

namespace benchfloor {

// The bytes of a record whose "keyboardtype" dictionary holds `entries`
// entries "1-2-<i>" -> (i + shift) % 97, as the store writes it.
BENCH_FLOOR_API std::string keyboardTypeRecord(int entries, int shift);

// Writes `bytes` to `folder`/`name` through a temporary file and a rename,
// without flushing: for setting a record up, not for measuring.
BENCH_FLOOR_API bool placeFile(const std::string &folder, const std::string &name, const std::string &bytes);

// Read + parse of the record at `path`, then the entry `identity` of its
// "keyboardtype" dictionary: its number in *type. False when absent.
BENCH_FLOOR_API bool lookup(const char *path, const char *identity, int32_t *type, std::string &scratch);

// Read + parse of `folder`/`name`, the entry `identity` -> `type` added, then
// serialise + atomic replace: a temporary file in the folder, fsync, rename,
// fsync of the folder.
BENCH_FLOOR_API bool write(const std::string &folder, const std::string &name, const char *identity,
           int32_t type, std::string &scratch);

// Entries of the record's "keyboardtype" dictionary; -1 when it does not parse.
BENCH_FLOOR_API int entryCount(const char *path);

}  // namespace benchfloor

#endif
