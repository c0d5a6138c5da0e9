// The store's parse cache must never show a record that is no longer on
// disk: records rewritten by other writers with the same size, within the
// same second, in place or by rename, with or without their times put back,
// read as they are now, whether the cache had settled on the file or not.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include <hidprefs/platform/preferences.h>
#include <hidprefs/platform/property_value.h>

#include "log_capture.h"
#include "owned_value.h"
#include "temp_env.h"

namespace {

using hidtest::Owned;
using hidtest::runInChild;
using hidtest::ScopedEnv;
using hidtest::TempDir;

constexpr const char *kApp = "org.example.cache";
constexpr const char *kKey = "n";

// A record holding kKey -> `number`; numbers of as many digits give records
// of the same size.
std::string recordBytes(int number) {
    return "{\n  \"version\": 1,\n  \"values\": {\n    \"n\": {\"number\": " + std::to_string(number) +
           "}\n  }\n}\n";
}

bool writeAll(int fd, const std::string &bytes) {
    return pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
}

// How a writer outside this process puts new bytes in the record's place.
enum class Writer {
    Rename,               // a new file renamed over the record, as the store writes
    InPlace,              // the same file rewritten from its first byte
    InPlaceTimesRestored, // the same, then its modification time set back
};

const char *nameOf(Writer writer) {
    switch (writer) {
    case Writer::Rename: return "Rename";
    case Writer::InPlace: return "InPlace";
    case Writer::InPlaceTimesRestored: return "InPlaceTimesRestored";
    }
    return "?";
}

bool place(Writer writer, const std::string &path, const std::string &bytes) {
    if (writer == Writer::Rename) {
        std::string temporary = path + ".other-writer";
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0 && writeAll(fd, bytes);
        if (fd >= 0) ok = close(fd) == 0 && ok;
        return ok && rename(temporary.c_str(), path.c_str()) == 0;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat before;
    bool ok = fstat(fd, &before) == 0 && writeAll(fd, bytes);
    if (ok && writer == Writer::InPlaceTimesRestored) {
        timespec times[2] = {before.st_atim, before.st_mtim};
        ok = futimens(fd, times) == 0;
    }
    return close(fd) == 0 && ok;
}

class RecordCache : public ::testing::TestWithParam<std::tuple<Writer, bool>> {
protected:
    void SetUp() override {
        // The record's folders are made by a first set through the store.
        Owned key(createString(kKey)), one(createNumber(1000));
        preferencesSetValue(key, one, app_, CurrentUser, CurrentHost);
        Owned path(preferencesCopyRecordPath(app_, CurrentUser, CurrentHost));
        ASSERT_TRUE(path.value);
        path_ = stringGetCString(path);
        ASSERT_EQ(read(), 1000);
    }

    // The number the store reads under kKey now; -1 when there is none.
    int read() const {
        Owned key(createString(kKey));
        Owned value(preferencesCopyValue(key, app_, CurrentUser, CurrentHost));
        int32_t number = -1;
        return numberGetValue(value, &number) ? number : -1;
    }

    // Long enough for the cache to trust the times of a file it read (far
    // beyond a clock tick and the nanosecond filesystems' granularity).
    static void letTheCacheSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

    TempDir home_;
    ScopedEnv config_{"XDG_CONFIG_HOME", home_.path()};
    Owned app_{createString(kApp)};
    std::string path_;
};

TEST_P(RecordCache, SameSizeRewritesAreSeenByTheNextRead) {
    auto [writer, settled] = GetParam();
    // Alternating between two values, so that an inode the filesystem hands
    // out again, or times that repeat within one tick, meet bytes the cache
    // has parsed before.
    for (int round = 0; round < 40; ++round) {
        int expected = round % 2 == 0 ? 2000 : 1000;
        if (settled) {
            ASSERT_EQ(read(), 3000 - expected);
            letTheCacheSettle();
            ASSERT_EQ(read(), 3000 - expected);
        }
        ASSERT_TRUE(place(writer, path_, recordBytes(expected))) << std::strerror(errno);
        ASSERT_EQ(read(), expected) << "round " << round;
        ASSERT_EQ(read(), expected) << "round " << round;
    }
}

TEST_P(RecordCache, ARecordThatStopsBeingOneReadsAsNothing) {
    auto [writer, settled] = GetParam();
    if (settled) letTheCacheSettle();
    ASSERT_EQ(read(), 1000);
    std::string damaged = recordBytes(1000);
    damaged[damaged.find("1000")] = 'x';
    ASSERT_TRUE(place(writer, path_, damaged));
    EXPECT_EQ(read(), -1);
    EXPECT_FALSE(preferencesSynchronize(app_, CurrentUser, CurrentHost));
    ASSERT_TRUE(place(writer, path_, recordBytes(1000)));
    EXPECT_EQ(read(), 1000);
    EXPECT_TRUE(preferencesSynchronize(app_, CurrentUser, CurrentHost));
}

// A record the cache has settled on is not read past a folder that others can
// now write to: whoever can write there could have swapped what the path
// reaches. Each folder of the walk in turn, the file itself left as it was.
TEST_F(RecordCache, AFolderOpenedToOthersAfterwardsIsRefused) {
    std::string host = path_.substr(0, path_.rfind('/'));
    std::string store = host.substr(0, host.rfind('/'));
    for (const std::string &folder : {home_.path(), store, host}) {
        SCOPED_TRACE(folder);
        letTheCacheSettle();
        ASSERT_EQ(read(), 1000);
        hidtest::StderrCapture capture;
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        EXPECT_EQ(read(), -1);
        EXPECT_FALSE(preferencesSynchronize(app_, CurrentUser, CurrentHost));
        std::vector<std::string> said = capture.lines();
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        ASSERT_EQ(said.size(), 1u) << "said once";
        EXPECT_NE(said[0].find(folder + ": other users can write to it"), std::string::npos)
            << said[0];
        EXPECT_EQ(read(), 1000);
    }
}

// The folders a record was read through stay open between reads; what the
// record's path reaches now is what is read. A folder moved aside, with
// another in its place holding another record, is not read through.
TEST_F(RecordCache, AFolderReplacedUnderTheRecordIsNotReadThrough) {
    std::string host = path_.substr(0, path_.rfind('/'));
    std::string store = host.substr(0, host.rfind('/'));
    std::string name = path_.substr(path_.rfind('/') + 1);
    int expected = 1000;
    for (const std::string &folder : {host, store}) {
        SCOPED_TRACE(folder);
        letTheCacheSettle();
        ASSERT_EQ(read(), expected);
        ASSERT_EQ(rename(folder.c_str(), (folder + ".aside").c_str()), 0);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        if (folder == store) {
            ASSERT_EQ(mkdir(host.c_str(), 0700), 0);
        }
        expected += 1000;
        ASSERT_TRUE(place(Writer::Rename, host + '/' + name, recordBytes(expected)));
        // A synchronize and then the copy, as a lookup reads; and a copy alone.
        EXPECT_TRUE(preferencesSynchronize(app_, CurrentUser, CurrentHost));
        EXPECT_EQ(read(), expected);
        EXPECT_EQ(read(), expected);
    }
}

// A set under the record lock writes where the record's path leads now, not
// into the folder an earlier read kept open and that has since been moved.
TEST_F(RecordCache, ALockedSetWritesInTheFolderThePathNamesNow) {
    std::string host = path_.substr(0, path_.rfind('/'));
    std::string name = path_.substr(path_.rfind('/') + 1);
    letTheCacheSettle();
    ASSERT_EQ(read(), 1000);
    ASSERT_EQ(rename(host.c_str(), (host + ".aside").c_str()), 0);
    ASSERT_EQ(mkdir(host.c_str(), 0700), 0);
    ASSERT_TRUE(preferencesLockRecord(app_, CurrentUser, CurrentHost));
    Owned key(createString(kKey)), number(createNumber(4000));
    preferencesSetValue(key, number, app_, CurrentUser, CurrentHost);
    preferencesUnlockRecord(app_, CurrentUser, CurrentHost);
    EXPECT_EQ(read(), 4000);
    struct stat st;
    EXPECT_EQ(stat((host + '/' + name).c_str(), &st), 0);
    EXPECT_EQ(stat((host + '/' + name + ".lock").c_str(), &st), 0) << "locked where it wrote";
    std::ifstream moved(host + ".aside/" + name);
    std::string bytes((std::istreambuf_iterator<char>(moved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, recordBytes(1000)) << "the moved folder's record is left alone";
}

// A copy right after a synchronize takes the folders as the synchronize found
// them, but still sees a record renamed into place in between; a copy that
// comes later looks at the folders again.
TEST_F(RecordCache, TheCopyAfterASynchronizeSeesTheFileAsItIsNow) {
    std::string host = path_.substr(0, path_.rfind('/'));
    letTheCacheSettle();
    ASSERT_EQ(read(), 1000);
    ASSERT_TRUE(preferencesSynchronize(app_, CurrentUser, CurrentHost));
    ASSERT_TRUE(place(Writer::Rename, path_, recordBytes(2000)));
    EXPECT_EQ(read(), 2000);

    letTheCacheSettle();
    ASSERT_TRUE(preferencesSynchronize(app_, CurrentUser, CurrentHost));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hidtest::StderrCapture capture;
    ASSERT_EQ(chmod(host.c_str(), 0777), 0);
    EXPECT_EQ(read(), -1);
    ASSERT_EQ(chmod(host.c_str(), 0700), 0);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(read(), 2000);
}

// A program may close every descriptor it did not open and reuse the numbers;
// the store's reads stay right, and the store never closes what it did not open.
TEST_F(RecordCache, DescriptorsClosedByTheProgramAreNeitherUsedNorClosed) {
    letTheCacheSettle();
    ASSERT_EQ(read(), 1000);
    ASSERT_EQ(runInChild([&] {
                  // Those the store holds among them; the child reports to the test on a higher one.
                  for (int fd = 3; fd < 64; ++fd) close(fd);
                  std::vector<int> mine;
                  for (int i = 0; i < 61; ++i) mine.push_back(open("/", O_RDONLY | O_DIRECTORY));
                  if (read() != 1000) return 1;
                  if (!place(Writer::Rename, path_, recordBytes(2000)) || read() != 2000) return 2;
                  // Other records push this one out of the cache, with what it kept.
                  Owned key(createString(kKey)), number(createNumber(7));
                  for (int i = 0; i < 12; ++i) {
                      std::string name = std::string(kApp) + ".other" + std::to_string(i);
                      Owned other(createString(name.c_str()));
                      preferencesSetValue(key, number, other, CurrentUser, CurrentHost);
                      Owned back(preferencesCopyValue(key, other, CurrentUser, CurrentHost));
                      if (!back) return 3;
                  }
                  // Each is still open on the folder it was opened on.
                  struct stat root, now;
                  if (stat("/", &root) != 0) return 4;
                  for (int fd : mine)
                      if (fd < 0 || fstat(fd, &now) != 0 || now.st_ino != root.st_ino ||
                          now.st_dev != root.st_dev)
                          return 4;
                  return read() == 2000 ? 0 : 5;
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, RecordCache,
    ::testing::Combine(::testing::Values(Writer::Rename, Writer::InPlace,
                                         Writer::InPlaceTimesRestored),
                       ::testing::Bool()),
    [](const auto &info) {
        return std::string(nameOf(std::get<0>(info.param))) +
               (std::get<1>(info.param) ? "Settled" : "Fresh");
    });

// Another process writing through the store: each of its sets is seen by the
// very next read here, including the sets that give back bytes this process
// has cached before.
TEST(RecordCacheAcrossProcesses, EachSetOfAnotherProcessIsSeen) {
    TempDir home;
    ScopedEnv config("XDG_CONFIG_HOME", home.path());
    Owned app(createString(kApp)), key(createString(kKey));
    for (int round = 0; round < 12; ++round) {
        int32_t value = round % 3 == 0 ? 1000 : round % 3 == 1 ? 2000 : 3000;
        ASSERT_EQ(runInChild([&] {
                      Owned number(createNumber(value));
                      preferencesSetValue(key, number, app, CurrentUser, CurrentHost);
                      return preferencesSynchronize(app, CurrentUser, CurrentHost) ? 0 : 1;
                  }),
                  0);
        Owned read(preferencesCopyValue(key, app, CurrentUser, CurrentHost));
        int32_t number = -1;
        ASSERT_TRUE(numberGetValue(read, &number));
        ASSERT_EQ(number, value) << "round " << round;
        if (round % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

}  // namespace
