// Keeping a record's folders open, and looking at them again.
#include "store/kept_folders.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace store {
namespace {

bool shows(int fd, dev_t device, ino_t inode, struct stat &st) {
    return fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace

KeptFolders::~KeptFolders() { closeAll(); }

KeptFolders::KeptFolders(KeptFolders &&other) noexcept : folders_(std::move(other.folders_)) {
    other.folders_.clear();
}

KeptFolders &KeptFolders::operator=(KeptFolders &&other) noexcept {
    if (this != &other) {
        closeAll();
        folders_ = std::move(other.folders_);
        other.folders_.clear();
    }
    return *this;
}

bool KeptFolders::add(durable::Descriptor folder, durable::Owner owner) {
    struct stat st;
    if (!folder || fstat(folder.get(), &st) != 0) return false;
    try {
        folders_.push_back({folder.get(), st.st_dev, st.st_ino, owner});
    } catch (...) {
        return false;  // out of memory: the folder is not kept, and is closed
    }
    folder.release();
    return true;
}

uid_t Reader::uid() {
    if (!asked_) {
        uid_ = geteuid();
        asked_ = true;
    }
    return uid_;
}

bool KeptFolders::trusted(Reader &reader, struct stat *recordFolder) const {
    if (folders_.empty()) return false;
    struct stat st;
    for (const Folder &folder : folders_) {
        // A removed folder shows no links: a new one may stand at its path.
        if (!shows(folder.fd, folder.device, folder.inode, st) || st.st_nlink == 0) return false;
        // A machine-wide folder of root's is judged the same for every user:
        // who the caller is need not be asked.
        bool anyUser = folder.owner == durable::Owner::RootOrCaller && st.st_uid == 0;
        if (!durable::distrustOf(st, folder.owner, anyUser ? 0 : reader.uid()).empty())
            return false;
    }
    if (recordFolder) *recordFolder = st;
    return true;
}

void KeptFolders::closeAll() {
    struct stat st;
    for (const Folder &folder : folders_)
        if (shows(folder.fd, folder.device, folder.inode, st)) close(folder.fd);
    folders_.clear();
}

}  // namespace store
