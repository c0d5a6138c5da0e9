// Four independent multiply-rotate lanes over 32-byte blocks (the mixing of
// the well-known 64-bit xx hash), so that the processor runs them side by
// side; their states are folded into two differently-ordered 64-bit halves.
#include "store/content_digest.h"

#include <bit>
#include <cstring>

namespace store {
namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

uint64_t load(const char *at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

uint64_t round(uint64_t lane, uint64_t input) {
    lane += input * kPrime2;
    lane = std::rotl(lane, 31);
    return lane * kPrime1;
}

uint64_t merge(uint64_t hash, uint64_t lane) {
    hash ^= round(0, lane);
    return hash * kPrime1 + kPrime4;
}

uint64_t avalanche(uint64_t hash) {
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

}  // namespace

ContentDigest digestOf(std::string_view bytes) {
    const char *at = bytes.data();
    const char *end = at + bytes.size();
    uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    for (; end - at >= 32; at += 32)
        for (int i = 0; i < 4; ++i) lanes[i] = round(lanes[i], load(at + 8 * i));

    uint64_t low = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
                   std::rotl(lanes[3], 18);
    uint64_t high = std::rotl(lanes[3], 3) ^ std::rotl(lanes[2], 17) ^ std::rotl(lanes[1], 29) ^
                    std::rotl(lanes[0], 41);
    for (uint64_t lane : lanes) low = merge(low, lane);
    for (int i = 3; i >= 0; --i) high = merge(high + kPrime5, lanes[i]);

    // The last 0-31 bytes, a word at a time, then byte by byte.
    for (; end - at >= 8; at += 8) {
        uint64_t word = load(at);
        low = std::rotl(low ^ round(0, word), 27) * kPrime1 + kPrime4;
        high = std::rotl(high + round(kPrime5, word), 23) * kPrime2 + kPrime3;
    }
    for (; at < end; ++at) {
        uint64_t byte = uint8_t(*at);
        low = std::rotl(low ^ (byte * kPrime5), 11) * kPrime1;
        high = std::rotl(high + (byte * kPrime1), 13) * kPrime5;
    }
    uint64_t size = bytes.size();
    return {size, avalanche(low + size), avalanche(high ^ (size * kPrime3))};
}

}  // namespace store
