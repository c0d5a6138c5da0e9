// SPDX-License-Identifier: MIT
// The store on file systems whose file times are whole seconds: ext4 made
// with 128-byte inodes, and ext3. There a record rewritten by another process
// in the same second, with the same size, shows the very times it showed
// before (and, replaced by a rename, often a reused inode too). Each case
// runs in a child with a mount namespace of its own, the records on a
// loop-mounted image; where the machine allows no loop mount, it is skipped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/preferences.h>

#include "own_mounts.h"
#include "spawned_program.h"
#include "temp_env.h"

namespace {

const PropertyConstantString kApplication = PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboardtype");
const PropertyConstantString kKey = PROPERTY_CONSTANT_STRING_INIT("keyboardtype");
PropertyValueRef application() { return PROPERTY_CONSTANT_STRING_REF(kApplication); }
PropertyValueRef typesKey() { return PROPERTY_CONSTANT_STRING_REF(kKey); }

constexpr int kCannotArrange = 99;
// Enough rounds that most fall within one second of the read before them.
constexpr int kRounds = 20;

struct FileSystem {
    const char *name;
    std::vector<std::string> make;  // the image's path follows
};
const FileSystem kFileSystems[] = {
    {"ext4 with 128-byte inodes", {"mkfs.ext4", "-q", "-F", "-I", "128"}},
    {"ext3", {"mkfs.ext3", "-q", "-F"}},
};

// How the other process changes the type of 1-2-3 between two of ours.
enum class Rewrite {
    InPlace,        // as an editor or an administrator's script: the same file truncated and rewritten
    ThroughTheStore,  // a set of the whole dictionary: a new file renamed over the record
};

// As the cases' names and failures show it.
void PrintTo(Rewrite how, std::ostream *out) {
    *out << (how == Rewrite::InPlace ? "rewritten in place" : "replaced through the store");
}

std::string recordPath() {
    PropertyValueRef path = preferencesCopyRecordPath(application(), AnyUser, CurrentHost);
    std::string text = path ? stringGetCString(path) : "";
    releaseValue(path);
    return text;
}

int32_t typeOf(int32_t product) {
    PropertyValueRef found = copyKeyboardType(1, product, 3);
    int32_t type = -1;
    if (!numberGetValue(found, &type)) type = -1;
    releaseValue(found);
    return type;
}

bool readAll(const std::string &path, std::string &bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char block[4096];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0) bytes.append(block, size_t(n));
    close(fd);
    return n == 0;
}

// In another process: 1-2-3 takes `type` (one digit, as before), the record
// keeping its size.
bool rewriteElsewhere(Rewrite how, int32_t type) {
    int status = hidtest::runInChild([&] {
        if (how == Rewrite::InPlace) {
            std::string path = recordPath(), bytes;
            if (!readAll(path, bytes)) return 1;
            const std::string entry = "\"1-2-3\": {\"number\": ";
            size_t at = bytes.find(entry);
            if (at == std::string::npos) return 2;
            bytes[at + entry.size()] = char('0' + type);
            int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) return 3;
            bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
            return close(fd) == 0 && written ? 0 : 4;
        }
        PropertyValueRef types = preferencesCopyValue(typesKey(), application(), AnyUser, CurrentHost);
        PropertyValueRef changed = createMutableDictionaryCopy(0, types);
        PropertyValueRef identity = createString("1-2-3"), number = createNumber(type);
        dictionarySetValue(changed, identity, number);
        preferencesSetValue(typesKey(), changed, application(), AnyUser, CurrentHost);
        releaseValue(number);
        releaseValue(identity);
        releaseValue(changed);
        releaseValue(types);
        return 0;
    });
    return status == 0;
}

// What a process that has never read the record finds in it now.
int32_t typeInAFreshProcess(int32_t product) {
    return hidtest::runInChild([&] { return typeOf(product) + 1; }) - 1;
}

class StoreOnWholeSecondTimes : public testing::TestWithParam<Rewrite> {};

// Each round: this process reads 1-2-3, another process changes it in the
// same size, this process reads it again and then writes an identity of its
// own. It must see the other's type, and its write must keep it.
TEST_P(StoreOnWholeSecondTimes, AnotherProcesssSameSizeRewriteIsSeenAndNeverWrittenBack) {
    if (!hidtest::runningAsRoot()) GTEST_SKIP() << "loop mounts need root";
    if (access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no loop device here";
    const Rewrite how = GetParam();
    for (const FileSystem &system : kFileSystems) {
        SCOPED_TRACE(system.name);
        if (!hidtest::programFound(system.make[0]))
            GTEST_SKIP() << system.make[0] << " is not installed";
        hidtest::TempDir scratch;
        std::string image = scratch / "image", mountPoint = scratch / "mounted";
        ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
        int imageFd = open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(imageFd, 0);
        ASSERT_EQ(ftruncate(imageFd, 16 << 20), 0);
        close(imageFd);
        std::vector<std::string> make = system.make;
        make.push_back(image);
        std::string output;
        ASSERT_EQ(hidtest::runProgram(make, hidtest::environmentWith({}), output), 0);

        // The check that failed, or 0.
        int status = hidtest::runInChild([&] {
            if (!hidtest::withOwnMounts([&] {
                    std::string ignored;
                    return hidtest::runProgram({"mount", "-o", "loop", image, mountPoint},
                                               hidtest::environmentWith({}), ignored) == 0;
                }))
                return kCannotArrange;
            setenv("HIDPREFS_MACHINE_DIR", (mountPoint + "/machine").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (mountPoint + "/config").c_str(), 1);
            setenv("HIDPREFS_EVENT_SYSTEM_DIR", (mountPoint + "/events").c_str(), 1);
            writeKeyboardType(1, 1, 2, 3);
            if (typeOf(2) != 1) return 1;
            for (int round = 0; round < kRounds; ++round) {
                int32_t theirs = 2 + round % 2;  // 2, 3, 2, ...: never the type before
                if (typeOf(2) == -1) return 2;
                if (!rewriteElsewhere(how, theirs)) return 3;
                if (typeOf(2) != theirs) return 4;
                writeKeyboardType(5, 1, 100 + round, 3);
                if (typeInAFreshProcess(2) != theirs) return 5;
                if (typeInAFreshProcess(100 + round) != 5) return 6;
            }
            return 0;
        });
        if (status == kCannotArrange) GTEST_SKIP() << "no image can be loop-mounted here";
        const char *failures[] = {
            "",
            "the first write did not take",
            "the record does not read",
            "the other process could not change the record",
            "the other process's type is not seen",
            "this process's write put the earlier type back",
            "this process's write did not take",
        };
        ASSERT_TRUE(status >= 0 && status < int(std::size(failures))) << "status " << status;
        EXPECT_EQ(status, 0) << failures[status];
    }
}

INSTANTIATE_TEST_SUITE_P(Rewrites, StoreOnWholeSecondTimes,
                         testing::Values(Rewrite::InPlace, Rewrite::ThroughTheStore),
                         [](const testing::TestParamInfo<Rewrite> &info) {
                             return std::string(info.param == Rewrite::InPlace ? "InPlace"
                                                                               : "ThroughTheStore");
                         });

}  // namespace
