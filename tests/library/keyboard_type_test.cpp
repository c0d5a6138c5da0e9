// SPDX-License-Identifier: MIT
// The keyboard type registry on a real preference store in fresh folders:
// write-once per scope, the machine-wide scope first, the per-user fallback,
// identity strings, records of another kind, values that cannot be made, and
// lookups.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/preferences.h>

#include "temp_env.h"

namespace fs = std::filesystem;

// --- what the library does with the values it makes and reads -------------
//
// Every value that a library call makes (createNumber, createStringWithFormat,
// createMutableDictionary, createMutableDictionaryCopy) or reads from the
// store (preferencesCopyValue) must be released exactly once before the call
// returns. The test program puts its own versions of these functions and of
// releaseValue() before the platform's: they forward, count for each such
// value the releases it receives, and can make one chosen creation fail. The
// test holds a reference of its own to each value until the call has
// returned, so that no later value can take its address meanwhile.

namespace {

enum class Creation { None, Number, Identity, Dictionary, DictionaryCopy };

struct Owned {
    PropertyValueRef value;
    const char *madeBy;
    int releases;
};
bool tracking = false;
std::vector<Owned> owned;
int storeReads = 0;
Creation failing = Creation::None;  // fails once, at the next such creation

template <typename F>
F realFunction(const char *name) {
    void *symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) std::abort();
    return reinterpret_cast<F>(symbol);
}

bool failsNow(Creation creation) {
    if (!tracking || failing != creation) return false;
    failing = Creation::None;
    return true;
}

PropertyValueRef noteMade(PropertyValueRef value, const char *madeBy) {
    if (tracking && value != nullptr) owned.push_back({retainValue(value), madeBy, 0});
    return value;
}

}  // namespace

extern "C" PropertyValueRef preferencesCopyValue(PropertyValueRef key, PropertyValueRef application,
                                                 PropertyValueRef user, PropertyValueRef host) {
    static auto real = realFunction<PropertyValueRef (*)(PropertyValueRef, PropertyValueRef,
                                                         PropertyValueRef, PropertyValueRef)>(
        "preferencesCopyValue");
    if (tracking) ++storeReads;
    return noteMade(real(key, application, user, host), "preferencesCopyValue");
}

extern "C" PropertyValueRef createNumber(int32_t value) {
    static auto real = realFunction<PropertyValueRef (*)(int32_t)>("createNumber");
    if (failsNow(Creation::Number)) return nullptr;
    return noteMade(real(value), "createNumber");
}

// The one format made in this program is the identity's, "%d-%d-%d".
extern "C" PropertyValueRef createStringWithFormat(PropertyValueRef format, ...) {
    static auto real = realFunction<PropertyValueRef (*)(PropertyValueRef, ...)>("createStringWithFormat");
    if (std::strcmp(stringGetCString(format), "%d-%d-%d") != 0) std::abort();
    va_list args;
    va_start(args, format);
    int id1 = va_arg(args, int), id2 = va_arg(args, int), id3 = va_arg(args, int);
    va_end(args);
    if (failsNow(Creation::Identity)) return nullptr;
    return noteMade(real(format, id1, id2, id3), "createStringWithFormat");
}

extern "C" PropertyValueRef createMutableDictionary(int32_t capacity) {
    static auto real = realFunction<PropertyValueRef (*)(int32_t)>("createMutableDictionary");
    if (failsNow(Creation::Dictionary)) return nullptr;
    return noteMade(real(capacity), "createMutableDictionary");
}

extern "C" PropertyValueRef createMutableDictionaryCopy(int32_t capacity, PropertyValueRef dictionary) {
    static auto real =
        realFunction<PropertyValueRef (*)(int32_t, PropertyValueRef)>("createMutableDictionaryCopy");
    if (failsNow(Creation::DictionaryCopy)) return nullptr;
    return noteMade(real(capacity, dictionary), "createMutableDictionaryCopy");
}

extern "C" void releaseValue(PropertyValueRef value) {
    static auto real = realFunction<void (*)(PropertyValueRef)>("releaseValue");
    if (tracking)
        for (Owned &o : owned)
            if (o.value == value) ++o.releases;
    real(value);
}

namespace {

const PropertyConstantString kApplication = PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboardtype");
const PropertyConstantString kKey = PROPERTY_CONSTANT_STRING_INIT("keyboardtype");
PropertyValueRef application() { return PROPERTY_CONSTANT_STRING_REF(kApplication); }
PropertyValueRef key() { return PROPERTY_CONSTANT_STRING_REF(kKey); }

// Runs one library call, with `fail` failing, and checks what it did with the
// values it made and read.
template <typename F>
auto tracked(F call, Creation fail = Creation::None) {
    owned.clear();
    storeReads = 0;
    failing = fail;
    tracking = true;
    auto result = call();
    tracking = false;
    EXPECT_EQ(failing, Creation::None) << "the creation meant to fail was not made";
    failing = Creation::None;
    for (const Owned &o : owned) {
        EXPECT_EQ(o.releases, 1) << "a value from " << o.madeBy;
        releaseValue(o.value);
    }
    owned.clear();
    return result;
}

void write(int32_t type, int32_t id1, int32_t id2, int32_t id3, Creation fail = Creation::None) {
    tracked(
        [&] {
            writeKeyboardType(type, id1, id2, id3);
            return 0;
        },
        fail);
}

PropertyValueRef copy(int32_t id1, int32_t id2, int32_t id3, Creation fail = Creation::None) {
    return tracked([&] { return copyKeyboardType(id1, id2, id3); }, fail);
}

// The number recorded for the identity, nullopt when none is found; fails
// the test for a value of another kind.
std::optional<int32_t> lookup(int32_t id1, int32_t id2, int32_t id3) {
    PropertyValueRef value = copy(id1, id2, id3);
    if (value == nullptr) return std::nullopt;
    int32_t type = 0;
    EXPECT_TRUE(numberGetValue(value, &type)) << "the recorded value is not a number";
    releaseValue(value);
    return type;
}

using Entries = std::map<std::string, int32_t>;

// The keyboard type dictionary of one scope as identity string -> type;
// nullopt when the scope holds nothing or something that is not a dictionary.
std::optional<Entries> entriesOf(PropertyValueRef user) {
    PropertyValueRef record = preferencesCopyValue(key(), application(), user, CurrentHost);
    std::optional<Entries> entries;
    if (isDictionary(record)) {
        entries.emplace();
        int32_t count = dictionaryGetCount(record);
        std::vector<PropertyValueRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        dictionaryGetKeysAndValues(record, keys.data(), values.data());
        for (int32_t i = 0; i < count; ++i) {
            int32_t type = 0;
            EXPECT_TRUE(numberGetValue(values[size_t(i)], &type)) << stringGetCString(keys[size_t(i)]);
            (*entries)[stringGetCString(keys[size_t(i)])] = type;
        }
    }
    releaseValue(record);
    return entries;
}

void storeRaw(PropertyValueRef user, PropertyValueRef value) {
    preferencesSetValue(key(), value, application(), user, CurrentHost);
}

// What a file looks like from outside: a rewrite (new inode, size or time)
// changes it.
struct FileState {
    ino_t inode;
    off_t size;
    long long modifiedNs;
    bool operator==(const FileState &) const = default;
};

std::map<std::string, FileState> snapshot(const fs::path &root) {
    std::map<std::string, FileState> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &st) != 0) continue;
        files[entry.path().string()] = {st.st_ino, st.st_size,
                                        st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return files;
}

// Fresh machine-wide and per-user preference folders for each test.
class KeyboardTypeStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::create_directory(machine_));
        ASSERT_TRUE(fs::create_directory(config_));
    }

    hidtest::TempDir dir_;
    fs::path root_ = dir_.path(), machine_ = dir_ / "machine", config_ = dir_ / "config";
    hidtest::ScopedEnv machineEnv_{"HIDPREFS_MACHINE_DIR", machine_.string()};
    hidtest::ScopedEnv configEnv_{"XDG_CONFIG_HOME", config_.string()};
};

// --- write and lookup sequences --------------------------------------------

struct Write {
    int32_t type, id1, id2, id3;
};
struct Lookup {
    int32_t id1, id2, id3;
    std::optional<int32_t> type;
};
struct Sequence {
    const char *name;
    std::vector<Write> writes;
    std::optional<Entries> machine, user;  // nullopt: no record in that scope
    std::vector<Lookup> lookups;
};

const Sequence kSequences[] = {
    {"FirstWriteLandsMachineWideOnly",
     {{7, 12, 345, 0}},
     Entries{{"12-345-0", 7}},
     std::nullopt,
     {{12, 345, 0, 7}, {12, 345, 1, std::nullopt}}},
    {"SecondTypeGoesToTheUserAndTheFirstStaysVisible",
     {{7, 1, 2, 3}, {9, 1, 2, 3}},
     Entries{{"1-2-3", 7}},
     Entries{{"1-2-3", 9}},
     {{1, 2, 3, 7}}},
    {"ThirdWriteChangesNothing",
     {{7, 1, 2, 3}, {9, 1, 2, 3}, {4, 1, 2, 3}, {7, 1, 2, 3}},
     Entries{{"1-2-3", 7}},
     Entries{{"1-2-3", 9}},
     {{1, 2, 3, 7}}},
    {"NewIdentityKeepsEarlierEntries",
     {{7, 12, 345, 0}, {5, 1, 2, 3}},
     Entries{{"12-345-0", 7}, {"1-2-3", 5}},
     std::nullopt,
     {{12, 345, 0, 7}, {1, 2, 3, 5}}},
    {"IdentitiesCompareAsStrings",
     {{1, 1, 23, 4}, {2, 12, 3, 4}},
     Entries{{"1-23-4", 1}, {"12-3-4", 2}},
     std::nullopt,
     {{1, 23, 4, 1}, {12, 3, 4, 2}}},
    {"NegativeNumbersKeepTheirSign",
     {{3, -1, 2, 3}, {6, 5, -1, 0}, {8, INT32_MIN, INT32_MIN, INT32_MIN}, {9, INT32_MAX, 0, 0}},
     Entries{{"-1-2-3", 3},
             {"5--1-0", 6},
             {"-2147483648--2147483648--2147483648", 8},
             {"2147483647-0-0", 9}},
     std::nullopt,
     {{-1, 2, 3, 3}, {1, 2, 3, std::nullopt}, {5, -1, 0, 6}, {5, 1, 0, std::nullopt},
      {INT32_MIN, INT32_MIN, INT32_MIN, 8}, {INT32_MAX, 0, 0, 9}}},
    {"TypesAreSigned",
     {{-1, 1, 2, 3}, {INT32_MIN, 4, 5, 6}},
     Entries{{"1-2-3", -1}, {"4-5-6", INT32_MIN}},
     std::nullopt,
     {{1, 2, 3, -1}, {4, 5, 6, INT32_MIN}}},
};

void PrintTo(const Sequence &s, std::ostream *out) { *out << s.name; }

class KeyboardTypeSequence : public KeyboardTypeStore,
                             public ::testing::WithParamInterface<Sequence> {};

TEST_P(KeyboardTypeSequence, RecordsAndLooksUp) {
    const Sequence &s = GetParam();
    for (const Write &w : s.writes) write(w.type, w.id1, w.id2, w.id3);
    EXPECT_EQ(entriesOf(AnyUser), s.machine);
    EXPECT_EQ(entriesOf(CurrentUser), s.user);

    auto before = snapshot(root_);
    for (const Lookup &l : s.lookups)
        EXPECT_EQ(lookup(l.id1, l.id2, l.id3), l.type) << l.id1 << " " << l.id2 << " " << l.id3;
    EXPECT_EQ(snapshot(root_), before) << "a lookup wrote into the store";
}

INSTANTIATE_TEST_SUITE_P(, KeyboardTypeSequence, ::testing::ValuesIn(kSequences),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(KeyboardTypeStore, EachLookupHandsOutAReferenceOfItsOwn) {
    write(7, 1, 2, 3);
    PropertyValueRef first = copy(1, 2, 3);
    PropertyValueRef second = copy(1, 2, 3);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    releaseValue(first);
    // The sanitizer build sees any use of a value freed with the first.
    int32_t type = 0;
    EXPECT_TRUE(numberGetValue(second, &type));
    EXPECT_EQ(type, 7);
    releaseValue(second);
    EXPECT_EQ(lookup(1, 2, 3), 7);
    EXPECT_EQ(copy(3, 2, 1), nullptr);
}

// --- a value that cannot be made --------------------------------------------

struct Fault {
    const char *name;
    Creation failing;
    bool recordedBefore;  // the machine-wide dictionary holds "9-9-9" already
    std::optional<Entries> machine, user;
    bool readsStore;
};

void PrintTo(const Fault &f, std::ostream *out) { *out << f.name; }

const Fault kFaults[] = {
    // Nothing to write with: the store is not even read.
    {"NoNumber", Creation::Number, false, std::nullopt, std::nullopt, false},
    {"NoIdentity", Creation::Identity, false, std::nullopt, std::nullopt, false},
    // The machine-wide attempt writes nothing; the user's scope takes the entry.
    {"NoNewDictionary", Creation::Dictionary, false, std::nullopt, Entries{{"1-2-3", 7}}, true},
    {"NoDictionaryCopy", Creation::DictionaryCopy, true, Entries{{"9-9-9", 1}}, Entries{{"1-2-3", 7}},
     true},
};

class UnmadeValue : public KeyboardTypeStore, public ::testing::WithParamInterface<Fault> {};

TEST_P(UnmadeValue, WritesNothingInThatScope) {
    const Fault &f = GetParam();
    if (f.recordedBefore) write(1, 9, 9, 9);
    write(7, 1, 2, 3, f.failing);
    EXPECT_EQ(storeReads > 0, f.readsStore);
    EXPECT_EQ(entriesOf(AnyUser), f.machine);
    EXPECT_EQ(entriesOf(CurrentUser), f.user);
}

INSTANTIATE_TEST_SUITE_P(, UnmadeValue, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(KeyboardTypeStore, LookupWithoutAnIdentityStringConsultsNoStore) {
    write(7, 1, 2, 3);
    EXPECT_EQ(copy(1, 2, 3, Creation::Identity), nullptr);
    EXPECT_EQ(storeReads, 0);
}

// --- a record of another kind under "keyboardtype" ------------------------

struct Foreign {
    const char *name;
    bool machineWide;  // the scope that holds the foreign value
    bool string;       // a string, else a number
};

void PrintTo(const Foreign &f, std::ostream *out) { *out << f.name; }

class ForeignRecord : public KeyboardTypeStore, public ::testing::WithParamInterface<Foreign> {};

TEST_P(ForeignRecord, IsSkippedByALookupAndReplacedByAWrite) {
    const Foreign &f = GetParam();
    PropertyValueRef user = f.machineWide ? AnyUser : CurrentUser;
    PropertyValueRef foreign = f.string ? createString("1-2-3") : createNumber(42);
    storeRaw(user, foreign);
    releaseValue(foreign);
    if (f.machineWide) {
        // Passed over for the per-user scope, which answers.
        PropertyValueRef userRecord = createMutableDictionary(1);
        PropertyValueRef nine = createNumber(9);
        PropertyValueRef identity = createString("1-2-3");
        dictionaryAddValue(userRecord, identity, nine);
        storeRaw(CurrentUser, userRecord);
        releaseValue(identity);
        releaseValue(nine);
        releaseValue(userRecord);
        EXPECT_EQ(lookup(1, 2, 3), 9);
    } else {
        EXPECT_EQ(lookup(1, 2, 3), std::nullopt);
    }

    write(7, 1, 2, 3);  // lands machine-wide
    write(8, 1, 2, 3);  // offered to the user, who may hold a foreign value
    if (f.machineWide) {
        EXPECT_EQ(entriesOf(AnyUser), (Entries{{"1-2-3", 7}}));
        EXPECT_EQ(entriesOf(CurrentUser), (Entries{{"1-2-3", 9}}));
    } else {
        EXPECT_EQ(entriesOf(AnyUser), (Entries{{"1-2-3", 7}}));
        EXPECT_EQ(entriesOf(CurrentUser), (Entries{{"1-2-3", 8}}));
    }
    EXPECT_EQ(lookup(1, 2, 3), 7);
}

INSTANTIATE_TEST_SUITE_P(, ForeignRecord,
                         ::testing::Values(Foreign{"MachineWideString", true, true},
                                           Foreign{"MachineWideNumber", true, false},
                                           Foreign{"PerUserString", false, true},
                                           Foreign{"PerUserNumber", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- a machine-wide folder that does not keep writes ----------------------

std::string drain(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    return text;
}

// Two ways a machine-wide folder does not keep writes: an ordinary user may
// not write it, and the store writes into none that others could change (and
// reads none either: what is there could have been planted).
struct Unkept {
    const char *name;
    bool ordinaryUser;  // else a folder open to others
};

void PrintTo(const Unkept &u, std::ostream *out) { *out << u.name; }

class UnkeptMachineWide : public KeyboardTypeStore, public ::testing::WithParamInterface<Unkept> {};

// Every write attempt there fails its read-back (which finds nothing, or the
// dictionary as it was before), and the entry lands in the user's own scope.
// Nothing is said of a folder the user may not write; a folder open to others
// is refused, and that is said once.
TEST_P(UnkeptMachineWide, SendsEntriesToTheUser) {
    write(1, 9, 9, 9);  // recorded while the folder still took writes
    bool asNobody = false;
    if (!GetParam().ordinaryUser) {
        fs::permissions(machine_, fs::perms(0777));
    } else if (::geteuid() == 0) {
        // The machine-wide folder stays root's; the writer runs as nobody.
        asNobody = true;
        ASSERT_EQ(::chown(config_.c_str(), hidtest::kNobody, hidtest::kNobody), 0) << std::strerror(errno);
    } else {
        // Without root, the folders themselves are made read-only (and
        // writable again before they are removed).
        for (const auto &entry : fs::recursive_directory_iterator(machine_))
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0555));
        fs::permissions(machine_, fs::perms(0555));
    }
    struct Writable {
        fs::path machine;
        ~Writable() {
            std::error_code ignored;
            fs::permissions(machine, fs::perms(0755), ignored);
            for (const auto &entry : fs::recursive_directory_iterator(machine, ignored))
                if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0755), ignored);
        }
    } writableAgain{machine_};

    int results[2], errors[2];
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(errors), 0);
    int status = hidtest::runInChild(
        [&] {
            ::close(results[0]);
            ::close(errors[0]);
            ::dup2(errors[1], STDERR_FILENO);
            writeKeyboardType(7, 1, 2, 3);
            writeKeyboardType(8, 1, 2, 3);
            writeKeyboardType(5, 4, 5, 6);
            const int32_t identities[][3] = {{1, 2, 3}, {4, 5, 6}, {6, 5, 4}, {9, 9, 9}};
            for (const auto &id : identities) {
                PropertyValueRef value = copyKeyboardType(id[0], id[1], id[2]);
                int32_t type = INT32_MAX;  // stands for none
                if (value != nullptr && !numberGetValue(value, &type)) type = INT32_MIN;
                releaseValue(value);
                if (::write(results[1], &type, sizeof type) != sizeof type) return 1;
            }
            return 0;
        },
        asNobody);
    ::close(results[1]);
    ::close(errors[1]);
    std::string looked = drain(results[0]);
    std::string said = drain(errors[0]);
    ::close(results[0]);
    ::close(errors[0]);
    ASSERT_EQ(status, 0);

    int32_t types[4];
    ASSERT_EQ(looked.size(), sizeof types);
    std::memcpy(types, looked.data(), sizeof types);
    EXPECT_EQ(types[0], 7);
    EXPECT_EQ(types[1], 5);
    EXPECT_EQ(types[2], INT32_MAX) << "an identity recorded nowhere";
    if (GetParam().ordinaryUser) {
        EXPECT_EQ(types[3], 1);
        EXPECT_EQ(said, "");
    } else {
        EXPECT_EQ(types[3], INT32_MAX) << "read from a folder others could have planted it in";
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("refusing the machine-wide preference folder " + machine_.string() +
                            ": other users can write to it (mode 0777"),
                  std::string::npos)
            << said;
    }
    // The folders back as they were, to read what each scope holds.
    fs::permissions(machine_, fs::perms(0755));
    if (asNobody) {
        for (const auto &entry : fs::recursive_directory_iterator(config_)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), ::geteuid(), ::getegid()), 0);
        }
        ASSERT_EQ(::chown(config_.c_str(), ::geteuid(), ::getegid()), 0);
    }
    EXPECT_EQ(entriesOf(AnyUser), (Entries{{"9-9-9", 1}}));
    EXPECT_EQ(entriesOf(CurrentUser), (Entries{{"1-2-3", 7}, {"4-5-6", 5}}));
}

INSTANTIATE_TEST_SUITE_P(, UnkeptMachineWide,
                         ::testing::Values(Unkept{"OrdinaryUser", true}, Unkept{"FolderOpenToOthers", false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
