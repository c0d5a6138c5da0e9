// The folders a record was last read through, kept open.
//
// Reading a record by its path again means looking at every folder on the
// way again, one look by path each. The folders of the last walk are kept
// open instead: a look at an open folder costs less than a look by path, and
// it still sees the folder as it is now (its owner and mode), which is what
// trusting it depends on. What the path reaches is then checked on the file
// alone: a file with one link that the path reaches and that lies in the
// kept record folder is in that folder, whatever happened above it.
//
// A program may close descriptors it did not open (a daemon closing all of
// them, say). A kept descriptor that no longer shows the folder it was
// opened on is not ours any more: it is neither used nor closed.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_KEPT_FOLDERS_H
#define HIDPREFS_PLATFORM_SRC_STORE_KEPT_FOLDERS_H

#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "durable/descriptor.h"
#include "durable/folder.h"

namespace store {

// The effective user of the caller, asked for once, and only when needed.
class Reader {
public:
    uid_t uid();
    bool asked() const { return asked_; }

private:
    uid_t uid_ = 0;
    bool asked_ = false;
};

class KeptFolders {
public:
    KeptFolders() = default;
    ~KeptFolders();
    KeptFolders(KeptFolders &&other) noexcept;
    KeptFolders &operator=(KeptFolders &&other) noexcept;
    KeptFolders(const KeptFolders &) = delete;
    KeptFolders &operator=(const KeptFolders &) = delete;

    // Keeps `folder`, the next one down the walk, trusted by `owner`'s rule.
    // False, with nothing kept (and `folder` closed), when it cannot be
    // examined or memory runs out.
    bool add(durable::Descriptor folder, durable::Owner owner);
    bool empty() const { return folders_.empty(); }
    // Whether each kept folder is still the one it was opened on, still
    // linked where it was, and trusted now for the caller's effective user,
    // which `reader` asks for only when a folder's trust depends on it (a
    // machine-wide folder of root's is trusted for every user).
    // `recordFolder`, when given, is set to what the record's folder showed.
    bool trusted(Reader &reader, struct stat *recordFolder = nullptr) const;
    // Lets go of the folders without closing them: in a child of fork(),
    // which may have closed and reused their numbers since.
    void abandon() { folders_.clear(); }
    // The record's own folder, the last one kept; -1 when none is.
    int recordFolder() const { return folders_.empty() ? -1 : folders_.back().fd; }

private:
    struct Folder {
        int fd;
        dev_t device;
        ino_t inode;
        durable::Owner owner;
    };
    void closeAll();
    std::vector<Folder> folders_;
};

}  // namespace store

#endif
