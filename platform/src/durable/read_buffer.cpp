// SPDX-License-Identifier: MIT
#include "durable/read_buffer.h"

#include <cstdlib>
#include <cstring>

namespace durable {
namespace {

constexpr size_t kPage = 4096;

}  // namespace

ReadBuffer::~ReadBuffer() { std::free(data_); }

bool ReadBuffer::reserve(size_t room) {
    if (room <= capacity_) return true;
    // Rounds up to whole pages: 4097 becomes 8192, while 4096 stays 4096.
    size_t rounded = (room + kPage - 1) / kPage * kPage;
    if (rounded < room) return false;  // overflow
    void *block = nullptr;
    if (posix_memalign(&block, kPage, rounded) != 0) return false;
    // Skipped while nothing is in use, when data_ may still be null.
    if (size_) std::memcpy(block, data_, size_);
    // Pointers and views taken earlier dangle from here; a failed allocation has already returned,
    // leaving them valid.
    std::free(data_);
    data_ = static_cast<char *>(block);
    capacity_ = rounded;
    return true;
}

}  // namespace durable
