/* SPDX-License-Identifier: MIT */
// A reusable buffer for a file's bytes that starts on a page boundary.
//
// Copying a file's pages out of the page cache into a buffer that starts a few
// bytes into a page runs several times slower on some processors than into
// an aligned one, and the heap places large blocks 16 bytes into a page; so
// files are read into this buffer, never into a std::string.
#ifndef HIDPREFS_PLATFORM_SRC_DURABLE_READ_BUFFER_H
#define HIDPREFS_PLATFORM_SRC_DURABLE_READ_BUFFER_H

#include <cstddef>
#include <string_view>

namespace durable {

class ReadBuffer {
public:
    ReadBuffer() = default;
    ~ReadBuffer();
    ReadBuffer(const ReadBuffer &) = delete;
    ReadBuffer &operator=(const ReadBuffer &) = delete;

    char *data() { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    std::string_view view() const { return {data_, size_}; }

    // Room for at least `room` bytes, keeping the first size() bytes; false
    // (and the buffer as it was) when memory is exhausted.
    bool reserve(size_t room);
    // The number of bytes in use, at most capacity().
    void setSize(size_t size) { size_ = size < capacity_ ? size : capacity_; }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace durable

#endif
