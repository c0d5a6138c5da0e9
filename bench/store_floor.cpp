// SPDX-License-Identifier: MIT
#include "store_floor.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/document.h"
#include "values.h"

namespace benchfloor {
namespace {

// Does the least work a lookup or a write of a record can consist of: read the whole file, parse
// it, and for a write serialise it again and swap the file by rename. The measured write and the
// set-up of records share replace(), and differ in whether it flushes. Buffers passed in as
// scratch are kept by the caller, so repeated runs reuse their room.
constexpr char kKey[] = "keyboardtype";

// write() may take only part of the bytes, so the loop goes on from where it stopped; a result of
// 0 counts as failure, or the loop might never end.
bool writeAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool replace(const std::string &folder, const std::string &name, const std::string &bytes,
             bool flush) {
    // The open folder serves both the calls relative to it and the fsync that makes the rename
    // last.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // The temporary file sits in the target's folder because a rename cannot cross file systems.
    std::string temporary = "." + name + ".floor-tmp";
    int fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Data is flushed before the rename, so that after a crash the name does not lead to contents
    // that never reached the disk.
    bool ok = fd >= 0 && writeAll(fd, bytes) && (!flush || fsync(fd) == 0);
    // close() stands first so that it runs even when an earlier step failed.
    if (fd >= 0) ok = close(fd) == 0 && ok;
    ok = ok && renameat(dir, temporary.c_str(), dir, name.c_str()) == 0;
    ok = ok && (!flush || fsync(dir) == 0);
    if (!ok) unlinkat(dir, temporary.c_str(), 0);
    close(dir);
    return ok;
}

PropertyValueRef keyboardTypes(PropertyValueRef values) {
    PropertyValueRef types = pv::dictGet(values, std::string_view(kKey));
    // An entry of another kind is treated like a missing one.
    return pv::kindOf(types) == PropertyKindDictionary ? types : nullptr;
}

}  // namespace

std::string keyboardTypeRecord(int entries, int shift) {
    pv::Ref types(pv::makeDictionary(size_t(entries)));
    char identity[40];
    for (int i = 0; i < entries; ++i) {
        std::snprintf(identity, sizeof identity, "1-2-%d", i);
        pv::Ref key(pv::makeString(identity));
        // Types wrap at 97: with shift 1, entry 95 gets 96 and entry 96 gets 0.
        pv::Ref type(pv::makeNumber((i + shift) % 97));
        pv::dictAdd(types.get(), key.get(), type.get());
    }
    pv::Ref values(pv::makeDictionary(1));
    pv::Ref key(pv::makeString(kKey));
    pv::dictSet(values.get(), key.get(), types.get());
    std::string bytes;
    // An empty string tells the caller that serialising failed.
    if (!store::serialiseDocument(values.get(), bytes)) bytes.clear();
    return bytes;
}

namespace {

// Reads the file at `path` whole into `bytes` (whose room is reused).
bool readFile(const char *path, std::string &bytes) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            // A read of 0 means the file became shorter after fstat, and counts as failure.
            ok = n > 0;
            if (ok) done += size_t(n);
        }
    }
    close(fd);
    return ok;
}

}  // namespace

bool placeFile(const std::string &folder, const std::string &name, const std::string &bytes) {
    return replace(folder, name, bytes, false);
}

bool lookup(const char *path, const char *identity, int32_t *type, std::string &scratch) {
    if (!readFile(path, scratch)) return false;
    pv::Ref values = store::parseDocument(scratch);
    PropertyValueRef entry = pv::dictGet(keyboardTypes(values.get()), std::string_view(identity));
    return pv::numberValue(entry, type);
}

bool write(const std::string &folder, const std::string &name, const char *identity,
           int32_t type, std::string &scratch) {
    if (!readFile((folder + '/' + name).c_str(), scratch)) return false;
    pv::Ref values = store::parseDocument(scratch);
    PropertyValueRef types = keyboardTypes(values.get());
    // A record without the dictionary is refused rather than given a new one.
    if (!types) return false;
    pv::Ref key(pv::makeString(identity));
    pv::Ref number(pv::makeNumber(type));
    pv::dictAdd(types, key.get(), number.get());
    if (!store::serialiseDocument(values.get(), scratch)) return false;
    return replace(folder, name, scratch, true);
}

int entryCount(const char *path) {
    std::string bytes;
    if (!readFile(path, bytes)) return -1;
    pv::Ref values = store::parseDocument(bytes);
    PropertyValueRef types = keyboardTypes(values.get());
    // A missing dictionary gives -1, like an unreadable file; an empty one gives 0.
    return types ? int(pv::dictCount(types)) : -1;
}

}  // namespace benchfloor
