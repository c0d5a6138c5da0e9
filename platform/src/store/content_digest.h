// A 128-bit digest of a record's bytes, so that the parse cache can tell
// whether bytes it reads are the bytes it parsed without keeping a copy of
// them. Not for defence against someone who chooses the bytes: whoever can
// write a record decides its values anyway; it only has to tell apart the
// different records a store meets, and at memory speed.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_CONTENT_DIGEST_H
#define HIDPREFS_PLATFORM_SRC_STORE_CONTENT_DIGEST_H

#include <cstdint>
#include <string_view>

namespace store {

struct ContentDigest {
    uint64_t size = 0;
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const ContentDigest &) const = default;
};

ContentDigest digestOf(std::string_view bytes);

}  // namespace store

#endif
