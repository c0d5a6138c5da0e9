// SPDX-License-Identifier: MIT
#include "records.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <hidprefs/hidprefs.h>

#include "store_floor.h"

namespace bench {
namespace {

// Sets up a throwaway workspace in which the store writes a record of its own, finds the folder
// that record landed in, and puts prepared bytes in its place. Every path in a Record lies below
// root, so deleting root undoes everything. use() has to come before calls into the store, because
// it selects the workspace through environment variables shared by the whole process: with several
// Records, the last use() wins.
constexpr char kRecordName[] = "com.zorla.keyboardtype.json";

// A non-zero result ends the nftw walk, so the first entry that cannot be deleted leaves the rest
// in place.
int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// The one folder below `root` (the host folder the store made).
std::string onlySubfolder(const std::string &root) {
    // Stays empty when root cannot be opened or holds no folder, which the callers test for.
    std::string found;
    if (DIR *dir = opendir(root.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat info;
            if (stat((root + '/' + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                found = root + '/' + name;
        }
        closedir(dir);
    }
    return found;
}

}  // namespace

Record::~Record() {
    // FTW_DEPTH hands over a folder's contents before the folder, since remove() refuses one that
    // is not empty; FTW_PHYS keeps the walk from following symbolic links out of the workspace.
    if (!root.empty()) nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void Record::use() const {
    setenv("HIDPREFS_MACHINE_DIR", machineDir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
}

bool Record::restore(bool other) const {
    return benchfloor::placeFile(folder, name, other ? otherBytes : bytes);
}

bool Record::userRecordExists() const {
    std::string userRoot = configDir + "/hidprefs";
    std::string host = onlySubfolder(userRoot);
    struct stat info;
    // Without the test for an empty host, the path would begin at the root of the file system.
    return !host.empty() && stat((host + '/' + kRecordName).c_str(), &info) == 0;
}

std::unique_ptr<Record> makeRecord(int entries) {
    auto record = std::make_unique<Record>();
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hidprefs-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on pattern is the real path.
    if (!mkdtemp(pattern.data())) {
        std::perror("hidprefs bench: mkdtemp");
        return nullptr;
    }
    record->entries = entries;
    // Set as soon as the folder exists, so that each early return below also removes it.
    record->root = pattern;
    record->machineDir = pattern + "/machine";
    record->configDir = pattern + "/config";
    if (mkdir(record->machineDir.c_str(), 0755) != 0 || mkdir(record->configDir.c_str(), 0700) != 0) {
        std::perror("hidprefs bench: mkdir");
        return nullptr;
    }
    // Let the store make its folder and record, then put the prepared record there.
    record->use();
    writeKeyboardType(0, -7, -7, -7);
    record->folder = onlySubfolder(record->machineDir);
    record->name = kRecordName;
    record->path = record->folder + '/' + record->name;
    // Exactly one entry shows that the write above reached this workspace and that the floor's
    // parser can read the store's file.
    if (record->folder.empty() || benchfloor::entryCount(record->path.c_str()) != 1) {
        std::fprintf(stderr, "hidprefs bench: the store wrote no machine-wide record under %s\n",
                     record->machineDir.c_str());
        return nullptr;
    }
    record->bytes = benchfloor::keyboardTypeRecord(entries, 0);
    // The same identities with every type moved on by one: a changed record.
    record->otherBytes = benchfloor::keyboardTypeRecord(entries, 1);
    if (record->bytes.empty() || !record->restore()) {
        std::fprintf(stderr, "hidprefs bench: cannot place a %d-entry record\n", entries);
        return nullptr;
    }
    return record;
}

}  // namespace bench
