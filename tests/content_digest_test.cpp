// The digest the parse cache compares in place of a record's bytes: every
// byte of the input, at every position (the four lanes, the word tail and the
// byte tail), and the length must each move it.
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "store/content_digest.h"

namespace {

using store::ContentDigest;
using store::digestOf;

std::pair<uint64_t, uint64_t> halves(const ContentDigest &d) { return {d.low, d.high}; }

TEST(ContentDigest, EveryBitFlipChangesBothHalves) {
    std::mt19937 random(7);
    for (size_t length : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 257u}) {
        std::string bytes(length, '\0');
        for (char &c : bytes) c = char(random());
        ContentDigest original = digestOf(bytes);
        for (size_t at = 0; at < length; ++at)
            for (int bit = 0; bit < 8; ++bit) {
                std::string flipped = bytes;
                flipped[at] = char(flipped[at] ^ (1 << bit));
                ContentDigest changed = digestOf(flipped);
                ASSERT_NE(changed.low, original.low) << "length " << length << " byte " << at;
                ASSERT_NE(changed.high, original.high) << "length " << length << " byte " << at;
            }
    }
}

TEST(ContentDigest, SwappedWordsAndLengthsOfZerosDiffer) {
    // Inputs a sum of lanes or a digest of the length alone would confuse.
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (size_t length = 0; length <= 300; ++length)
        ASSERT_TRUE(seen.insert(halves(digestOf(std::string(length, '\0')))).second) << length;
    std::string a = std::string(8, 'a') + std::string(8, 'b') + std::string(8, 'c') +
                    std::string(8, 'd');
    std::string b = std::string(8, 'b') + std::string(8, 'a') + std::string(8, 'c') +
                    std::string(8, 'd');
    EXPECT_NE(halves(digestOf(a)), halves(digestOf(b)));
    EXPECT_NE(halves(digestOf(a + a)), halves(digestOf(a + b)));
}

TEST(ContentDigest, SameBytesSameDigest) {
    std::string record = "{\n  \"version\": 1,\n  \"values\": {}\n}\n";
    EXPECT_EQ(digestOf(record), digestOf(std::string(record)));
    EXPECT_EQ(digestOf(record).size, record.size());
}

}  // namespace
