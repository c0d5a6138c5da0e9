// SPDX-License-Identifier: MIT
// The preference store when its files are not what they should be: a folder
// it may not write, a record that is a folder or a link out of the folder, a
// disk that is full, a record cut off mid-way, a temporary file a killed
// writer left. Each ends one clear way: the set did not take and the record
// is as it was, or what was there is kept aside and the set took. In no case
// is a temporary file left, or anything stored before lost.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/platform/preferences.h>
#include <hidprefs/platform/property_value.h>

#include "own_mounts.h"
#include "temp_env.h"

namespace {

using hidtest::kNobody;

const PropertyConstantString kApplicationName = PROPERTY_CONSTANT_STRING_INIT("com.example.faults");
const PropertyValueRef kApplication = PROPERTY_CONSTANT_STRING_REF(kApplicationName);
constexpr char kRecordName[] = "com.example.faults.json";
// Exit status of a child that cannot arrange its fault (no tmpfs here).
constexpr int kCannotArrange = 77;

// --- the store, by key -----------------------------------------------------

PropertyValueRef key(const char *text) { return createString(text); }

void setNumber(const char *name, int32_t n, PropertyValueRef user = CurrentUser) {
    PropertyValueRef k = key(name), v = createNumber(n);
    preferencesSetValue(k, v, kApplication, user, CurrentHost);
    releaseValue(k);
    releaseValue(v);
}

void setString(const char *name, const std::string &text) {
    PropertyValueRef k = key(name), v = createString(text.c_str());
    preferencesSetValue(k, v, kApplication, CurrentUser, CurrentHost);
    releaseValue(k);
    releaseValue(v);
}

// The number stored under `name`; -1 when there is none.
int32_t storedNumber(const char *name, PropertyValueRef user = CurrentUser) {
    PropertyValueRef k = key(name);
    PropertyValueRef v = preferencesCopyValue(k, kApplication, user, CurrentHost);
    int32_t n = -1;
    if (!numberGetValue(v, &n)) n = -1;
    releaseValue(v);
    releaseValue(k);
    return n;
}

// --- files -------------------------------------------------------------------

std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

std::vector<std::string> namesIn(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

std::vector<std::string> namesWith(const std::string &folder, const std::string &part) {
    std::vector<std::string> found;
    for (const std::string &name : namesIn(folder))
        if (name.find(part) != std::string::npos) found.push_back(name);
    return found;
}

int chownToNobody(const char *path, const struct stat *, int, struct FTW *) {
    return lchown(path, kNobody, kNobody);
}

// --- the faults --------------------------------------------------------------

// How a fault must end.
enum class Outcome {
    NotTaken,      // the record is byte for byte as it was; the new key is not there
    KeptAside,     // what was there is kept under a ".corrupt-" name; the new key took
    LinkReplaced,  // the link's target is untouched; the folder holds a real record with the new key
    Taken,         // nothing was wrong with the record itself: the set took, nothing was lost
};

class FileFaults;

struct Fault {
    const char *name;
    Outcome outcome;
    // Breaks something after the record holds "kept" = 7 and "bulk".
    void (*arrange)(FileFaults &);
    // Sets "new" = 9, in a child where the fault needs one; the child's exit
    // status (0 when it ran).
    int (*attempt)(FileFaults &);
};

// Test names and failure messages show the fault by its name.
void PrintTo(const Fault &fault, std::ostream *out) { *out << fault.name; }

class FileFaults : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        // A record bigger than the size limit below, so a rewrite must fail.
        setNumber("kept", 7);
        setString("bulk", std::string(6000, 'b'));
        std::string hosts = root_ / "config" + "/hidprefs";
        std::vector<std::string> found = namesIn(hosts);
        ASSERT_EQ(found.size(), 1u) << "the store made no folder under " << hosts;
        folder_ = hosts + '/' + found[0];
        record_ = folder_ + '/' + kRecordName;
        before_ = contents(record_);
        ASSERT_FALSE(before_.empty());
        ASSERT_EQ(storedNumber("kept"), 7);
    }

    void TearDown() override {
        // Let the temporary folder go even where a fault made it read-only.
        chmod(folder_.c_str(), 0700);
    }

public:
    hidtest::TempDir root_;
    hidtest::ScopedEnv machine_{"HIDPREFS_MACHINE_DIR", root_ / "machine"};
    hidtest::ScopedEnv config_{"XDG_CONFIG_HOME", root_ / "config"};
    std::string folder_, record_, before_;
    std::string outside_ = root_ / "outside.json";
    std::string outsideBefore_;
};

int setInProcess(FileFaults &) {
    setNumber("new", 9);
    return 0;
}

int setAsOrdinaryUser(FileFaults &) {
    return hidtest::runInChild(
        [] {
            setNumber("new", 9);
            return 0;
        },
        hidtest::runningAsRoot());
}

const Fault kFaults[] = {
    {"ReadOnlyFolder", Outcome::NotTaken,
     [](FileFaults &f) {
         // Root writes whatever the mode: under root the folders go to the
         // ordinary user who then tries the set.
         if (hidtest::runningAsRoot()) {
             ASSERT_EQ(nftw((f.root_ / "config").c_str(), chownToNobody, 16, FTW_PHYS), 0);
         }
         ASSERT_EQ(chmod(f.folder_.c_str(), 0555), 0);
     },
     setAsOrdinaryUser},
    {"RecordIsAFolder", Outcome::KeptAside,
     [](FileFaults &f) {
         ASSERT_EQ(unlink(f.record_.c_str()), 0);
         ASSERT_EQ(mkdir(f.record_.c_str(), 0700), 0);
         ASSERT_TRUE(writeFile(f.record_ + "/inside", f.before_));
     },
     setInProcess},
    {"RecordIsALinkOutOfTheFolder", Outcome::LinkReplaced,
     [](FileFaults &f) {
         ASSERT_EQ(rename(f.record_.c_str(), f.outside_.c_str()), 0);
         ASSERT_EQ(symlink(f.outside_.c_str(), f.record_.c_str()), 0);
         f.outsideBefore_ = contents(f.outside_);
     },
     setInProcess},
    {"DiskFullBySizeLimit", Outcome::NotTaken, [](FileFaults &) {},
     [](FileFaults &) {
         return hidtest::runInChild([] {
             signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
             struct rlimit limit = {4096, 4096};
             if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
             setNumber("new", 9);
             return 0;
         });
     }},
    {"RecordTruncatedMidWay", Outcome::KeptAside,
     [](FileFaults &f) {
         f.before_.resize(f.before_.size() / 2);
         ASSERT_TRUE(writeFile(f.record_, f.before_));
         // Cut off, it holds nothing a reader can use.
         EXPECT_EQ(storedNumber("kept"), -1);
         EXPECT_FALSE(preferencesSynchronize(kApplication, CurrentUser, CurrentHost));
     },
     setInProcess},
    {"HalfWrittenTemporaryLeftBehind", Outcome::Taken,
     [](FileFaults &f) {
         std::string temporary = f.folder_ + "/." + kRecordName + ".tmp-Qx7Kd2";
         ASSERT_TRUE(writeFile(temporary, f.before_.substr(0, f.before_.size() / 2)));
         EXPECT_EQ(storedNumber("kept"), 7);  // readers see only the record
     },
     setInProcess},
};

TEST_P(FileFaults, EndsOneClearWay) {
    const Fault &fault = GetParam();
    fault.arrange(*this);
    if (HasFatalFailure()) return;
    ASSERT_EQ(fault.attempt(*this), 0) << "the set crashed or did not finish";

    EXPECT_EQ(namesWith(folder_, ".tmp-"), std::vector<std::string>{}) << "a temporary file is left";
    std::vector<std::string> aside = namesWith(folder_, ".corrupt-");
    switch (fault.outcome) {
    case Outcome::NotTaken: {
        EXPECT_EQ(contents(record_), before_);
        // Read as the user whose folder it is: the store reads no one else's.
        struct stat owner {};
        ASSERT_EQ(stat(folder_.c_str(), &owner), 0);
        auto keysAsBefore = [] { return storedNumber("new") == -1 && storedNumber("kept") == 7 ? 0 : 1; };
        EXPECT_EQ(owner.st_uid == geteuid() ? keysAsBefore() : hidtest::runInChild(keysAsBefore, true), 0);
        EXPECT_TRUE(aside.empty());
        break;
    }
    case Outcome::KeptAside: {
        ASSERT_EQ(aside.size(), 1u);
        std::string kept = folder_ + '/' + aside[0];
        struct stat info;
        ASSERT_EQ(lstat(kept.c_str(), &info), 0);
        // What the record was, file or folder, is there whole.
        EXPECT_EQ(S_ISDIR(info.st_mode) ? contents(kept + "/inside") : contents(kept), before_);
        EXPECT_EQ(storedNumber("new"), 9);
        break;
    }
    case Outcome::LinkReplaced: {
        EXPECT_EQ(contents(outside_), outsideBefore_);
        struct stat info;
        ASSERT_EQ(lstat(record_.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the record is still a link";
        EXPECT_EQ(storedNumber("new"), 9);
        EXPECT_EQ(storedNumber("kept"), -1) << "what the link pointed to was read as the record";
        break;
    }
    case Outcome::Taken:
        EXPECT_EQ(storedNumber("new"), 9);
        EXPECT_EQ(storedNumber("kept"), 7);
        EXPECT_TRUE(aside.empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Store, FileFaults, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// The machine-wide folder belongs to root: for anyone else a set there does
// not take, and the record stays as root wrote it.
TEST(FileFaultsMachineWide, FolderOfAnotherUserDoesNotTake) {
    if (!hidtest::runningAsRoot()) GTEST_SKIP() << hidtest::kNeedsSecondUser;
    hidtest::TempDir root;
    hidtest::ScopedEnv machine("HIDPREFS_MACHINE_DIR", root / "machine");
    hidtest::ScopedEnv config("XDG_CONFIG_HOME", root / "config");
    ASSERT_EQ(mkdir((root / "machine").c_str(), 0755), 0);
    setNumber("kept", 7, AnyUser);
    ASSERT_EQ(storedNumber("kept", AnyUser), 7);
    int status = hidtest::runInChild(
        [] {
            setNumber("new", 9, AnyUser);
            return storedNumber("new", AnyUser) == -1 && storedNumber("kept", AnyUser) == 7 ? 0 : 1;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(storedNumber("new", AnyUser), -1);
    EXPECT_EQ(storedNumber("kept", AnyUser), 7);
}

// A second record cut off later is kept aside too, under a name of its own:
// the first one kept is not overwritten.
TEST(FileFaultsTruncated, EachBadRecordKeptUnderItsOwnName) {
    hidtest::TempDir root;
    hidtest::ScopedEnv machine("HIDPREFS_MACHINE_DIR", root / "machine");
    hidtest::ScopedEnv config("XDG_CONFIG_HOME", root / "config");
    setNumber("kept", 7);
    std::string hosts = root / "config" + "/hidprefs";
    ASSERT_EQ(namesIn(hosts).size(), 1u);
    std::string folder = hosts + '/' + namesIn(hosts)[0], record = folder + '/' + kRecordName;
    std::vector<std::string> cut;
    for (int i = 0; i < 2; ++i) {
        std::string bytes = contents(record);
        cut.push_back(bytes.substr(0, bytes.size() - 3));
        ASSERT_TRUE(writeFile(record, cut.back()));
        setNumber("new", 9 + i);
        EXPECT_EQ(storedNumber("new"), 9 + i);
    }
    std::vector<std::string> aside = namesWith(folder, ".corrupt-");
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> keptBytes;
    for (const std::string &name : aside) keptBytes.push_back(contents(folder + '/' + name));
    std::sort(keptBytes.begin(), keptBytes.end());
    std::sort(cut.begin(), cut.end());
    EXPECT_EQ(keptBytes, cut);
    EXPECT_EQ(namesWith(folder, ".tmp-"), std::vector<std::string>{});
}

// A disk that is really full: a tiny tmpfs in a mount namespace of the child's
// own, filled up after the record is written; an ordinary user mounts it in a
// user namespace of its own. Where mounting is not allowed the size limit
// above stands for it.
TEST(FileFaultsDiskFull, FullFileSystemDoesNotTake) {
    hidtest::TempDir root;
    std::string mountPoint = root / "small";
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
    int status = hidtest::runInChild([&] {
        if (!hidtest::withOwnMounts([&] {
                return mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
            }))
            return kCannotArrange;
        setenv("HIDPREFS_MACHINE_DIR", (mountPoint + "/machine").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (mountPoint + "/config").c_str(), 1);
        setNumber("kept", 7);
        setString("bulk", std::string(6000, 'b'));
        std::string hosts = mountPoint + "/config/hidprefs";
        if (namesIn(hosts).size() != 1) return 2;
        std::string folder = hosts + '/' + namesIn(hosts)[0], record = folder + '/' + kRecordName;
        std::string before = contents(record);
        if (storedNumber("kept") != 7) return 3;
        // Fill what is left, to the last block.
        int filler = open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        std::string block(4096, 'f');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        while (write(filler, block.data(), 1) > 0) {
        }
        bool full = errno == ENOSPC;
        close(filler);
        if (!full) return 4;
        setNumber("new", 9);
        if (contents(record) != before) return 5;
        if (storedNumber("new") != -1 || storedNumber("kept") != 7) return 6;
        if (!namesWith(folder, ".tmp-").empty()) return 7;
        return 0;
    });
    if (status == kCannotArrange) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(status, 0);
}

}  // namespace
