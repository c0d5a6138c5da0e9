// Parsed records, kept so that reading an unchanged record costs little more
// than reading its bytes.
//
// An entry is used only when the file's bytes now are the bytes it was parsed
// from: never file times or inode numbers (both can repeat for different
// contents). A set adds what it wrote only once the file holds it, and every
// later read still compares the bytes on disk, so a set that did not take, or
// another process's write, can never show through it. Cached trees are frozen
// (values.h): they are handed out by reference and never change.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_RECORD_CACHE_H
#define HIDPREFS_PLATFORM_SRC_STORE_RECORD_CACHE_H

#include <string>
#include <string_view>

#include "values.h"

namespace store {

// The values of the record at `path` whose bytes are `bytes` (empty when they
// are not a record). The dictionary is shared with the cache and never
// changed by it: callers read it and copy what they hand on, never change it.
pv::Ref parsedRecord(const std::string &path, std::string_view bytes);

// Remembers that the record at `path` now holds `bytes`, whose values are the
// frozen `values`.
void rememberRecord(const std::string &path, std::string_view bytes, pv::Ref values);

}  // namespace store

#endif
