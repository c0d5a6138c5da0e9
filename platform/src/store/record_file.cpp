// SPDX-License-Identifier: MIT
// How the store keeps a record's file.
#include "store/record_file.h"

namespace store {

durable::File recordFile(const Location &where, int folder) {
    return durable::File{folder,
                         where.folder,
                         where.fileName(),
                         "preference record",
                         "corrupt",
                         kMaxRecordBytes,
                         mode_t(where.scope == Scope::AnyUser ? 0644 : 0600)};
}

}  // namespace store
