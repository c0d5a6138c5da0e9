// A file's identity and times, as fstat() shows them: device, inode, size,
// and modification and change times in nanoseconds. Any write, rename, link
// or change of mode of a file moves its change time on, so a file showing the
// same stamp as before is, on a filesystem that hands out distinct times, the
// same file unchanged.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_FILE_STAMP_H
#define HIDPREFS_PLATFORM_SRC_STORE_FILE_STAMP_H

#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

namespace store {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

inline bool sameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

inline bool operator==(const FileStamp &a, const FileStamp &b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed);
}

inline FileStamp stampOf(const struct stat &st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

}  // namespace store

#endif
