// SPDX-License-Identifier: MIT
// The preference store on real files: temporary folders named through the
// environment, other processes as forked children, permissions as the
// unprivileged user.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <future>
#include <optional>
#include <poll.h>
#include <regex>
#include <set>
#include <span>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/platform/preferences.h>
#include <hidprefs/platform/property_value.h>

#include <hidprefs/hidprefs.h>

#include "log_capture.h"
#include "own_mounts.h"
#include "temp_env.h"

namespace {

using namespace std::chrono_literals;
using hidtest::Child;
using hidtest::kNobody;
using hidtest::kNeedsSecondUser;
using hidtest::runInChild;
using hidtest::runningAsRoot;
using hidtest::ScopedEnv;
using hidtest::TempDir;

// The helpers below fall back to this application. Its record is this name plus ".json" in the
// folder of the scope, with a ".json.lock" file beside it.
constexpr const char *kApp = "org.example.prefs";

// Owns one reference for the test's scope.
class Owned {
public:
    Owned() = default;
    // Takes over a reference the caller already owns and does not retain it. A borrowed reference
    // has to be retained first, as in Owned(retainValue(number)), or it would be released once too
    // often. Being explicit keeps a plain PropertyValueRef from turning into an owner unnoticed.
    explicit Owned(PropertyValueRef v) : value_(v) {}
    // Also runs for default-built and moved-from objects, so releaseValue is then handed a null.
    ~Owned() { releaseValue(value_); }
    // Empties the source, so that just one of the two objects releases the reference. Declaring
    // the moves also removes the copy operations, which is why the loops over test cases take each
    // row by const reference.
    Owned(Owned &&other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    // The old value leaves with the right-hand object and is released when that one is destroyed.
    // In value = dict({{"d", value}}) the new dictionary is complete before the swap, so the old
    // value is still alive while it is being put in.
    Owned &operator=(Owned &&other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    // Hands out a borrowed reference, good only while this object lives. A temporary such as
    // str("k") in an argument list lasts until the whole statement ends, so it outlives the call
    // it is passed to. Keeping its reference in a variable beyond that statement would leave it
    // dangling.
    operator PropertyValueRef() const { return value_; }
    // For places where no conversion is applied by itself, such as comparing with nullptr inside
    // EXPECT_EQ.
    PropertyValueRef get() const { return value_; }

private:
    PropertyValueRef value_ = nullptr;
};

Owned str(const char *text) { return Owned(createString(text)); }
Owned num(int32_t n) { return Owned(createNumber(n)); }

// A dictionary of the given entries, in order.
Owned dict(std::initializer_list<std::pair<const char *, PropertyValueRef>> entries) {
    // The 0 does not cap the dictionary: the entries are added after it is made.
    Owned d(createMutableDictionary(0));
    // The key made here is released at the end of each pass, and values built in the caller's
    // argument list soon after the call, so this relies on the dictionary keeping what it needs of
    // both.
    for (const auto &[key, value] : entries) dictionarySetValue(d, str(key), value);
    return d;
}

// `depth` dictionaries, each holding the next under "d", the innermost a number.
Owned nested(int depth) {
    // Works from the inside out: nested(2) starts as 1, becomes {"d": 1} and then {"d": {"d": 1}}.
    // nested(0) is the bare number.
    Owned value = num(1);
    for (int i = 0; i < depth; ++i) value = dict({{"d", value}});
    return value;
}

// The store's set reports no result, so a test learns whether it took by reading back, through
// copy() or the bytes of the file. A null value removes the key.
void set(const char *key, PropertyValueRef value, PropertyValueRef user = CurrentUser,
         const char *app = kApp) {
    preferencesSetValue(str(key), value, str(app), user, CurrentHost);
}

// The store's copy returns a reference the caller owns, and Owned releases it. It holds null when
// nothing is found, which the tests check through get().
Owned copy(const char *key, PropertyValueRef user = CurrentUser, const char *app = kApp) {
    return Owned(preferencesCopyValue(str(key), str(app), user, CurrentHost));
}

// True for a record that reads well, also one without values, and false when it is damaged or its
// folder is refused. That makes it the way to tell "no such key" from "no usable record", which
// copy() both shows as null.
bool sync(PropertyValueRef user = CurrentUser, const char *app = kApp) {
    return preferencesSynchronize(str(app), user, CurrentHost);
}

// Gives nullopt for a missing value as for one of another kind, so neither can be mistaken for a
// stored number, not even 0 or -1.
std::optional<int32_t> numberIn(PropertyValueRef value) {
    int32_t n = 0;
    if (!numberGetValue(value, &n)) return std::nullopt;
    return n;
}

// A file that cannot be opened gives nullopt and an empty one gives "", so comparing two results
// also catches a record that has vanished.
std::optional<std::string> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Rewrites an existing file in place, which leaves its mode and owner as they were. Binary mode
// keeps NUL bytes and line ends exact. A failure is not reported, so callers see it only through
// their later checks.
void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A set, because readdir gives names in no fixed order and the tests compare whole listings. A
// folder that cannot be opened looks the same as an empty one.
std::set<std::string> namesIn(const std::string &folder) {
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Every path below `root`, relative to it.
std::set<std::string> treeOf(const std::string &root) {
    // nftw takes a plain function pointer, and a lambda that captures cannot become one, so the
    // callback reaches its data through statics. Two calls at once would mix their results, and
    // found is valid only until this call returns.
    static std::set<std::string> *found;
    static size_t prefix;
    std::set<std::string> result;
    found = &result;
    // Cutting off the root's length turns the root itself into "" and its folder config into
    // "/config". An existing empty folder therefore gives {""}, while a missing one gives an empty
    // set.
    prefix = root.size();
    // FTW_PHYS reports a symbolic link as itself instead of following it, so nothing outside the
    // root gets into the list. The 16 bounds the folders held open at once.
    nftw(
        root.c_str(),
        [](const char *path, const struct stat *, int, FTW *) {
            found->insert(std::string(path).substr(prefix));
            return 0;
        },
        16, FTW_PHYS);
    return result;
}

// The id serves as both user and group. The static carries it into the callback for the same
// reason as in treeOf().
void chownTree(const std::string &root, uid_t uid) {
    static uid_t owner;
    owner = uid;
    nftw(
        root.c_str(),
        [](const char *path, const struct stat *, int, FTW *) {
            // lchown changes a link itself and not what it points to. A result other than 0 stops
            // the walk at the first entry that cannot be changed.
            return lchown(path, owner, owner) == 0 ? 0 : 1;
        },
        16, FTW_PHYS);
}

// Follows links and drops the file type bits: 0100644 & 07777 is 0644, and a sticky bit stays in
// as 01777. A path that cannot be examined gives 0, which equals none of the modes expected here.
mode_t modeOf(const std::string &path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What the store names the machine: /etc/machine-id, else the host name.
std::string expectedHostId() {
    if (auto id = readFile("/etc/machine-id")) {
        std::string text = *id;
        // For "abc\n" the last character kept is at 2, so everything from 3 on goes. For text of
        // blanks alone the search gives npos, npos + 1 wraps to 0 and the whole text goes, which
        // leads on to the host name.
        text.erase(text.find_last_not_of(" \t\r\n") + 1);
        text.erase(0, text.find_first_not_of(" \t\r\n"));
        if (!text.empty()) return text;
    }
    // The buffer starts zeroed and its last byte is never offered to gethostname, so the name is
    // terminated even when it had to be cut.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// Neither the record, its ".lock" file nor a ".corrupt-" file contains this part, so it picks out
// just the files a writer fills before they become the record.
bool isTemporaryName(const std::string &name) { return name.find(".tmp-") != std::string::npos; }

// Fresh per-user and machine-wide roots for every test.
class Store : public ::testing::Test {
public:
    // Has to stay ahead of the two variables below: members are built in the order they are
    // declared, and both take their folders from it.
    TempDir tmp;
    ScopedEnv config{"XDG_CONFIG_HOME", tmp / "config"};
    ScopedEnv machine{"HIDPREFS_MACHINE_DIR", tmp / "machine"};
    // Taken when the fixture is built, so it still holds the real name of the machine while a test
    // hides /etc/machine-id.
    std::string host = expectedHostId();

    // Compares the reference itself with the AnyUser constant, and anything else counts as the
    // user's own scope. Since + binds tighter than ?:, host is added to either path. Tests that
    // point the variables at another folder must build their paths themselves.
    std::string folder(PropertyValueRef user) const {
        return user == AnyUser ? tmp / "machine/" + host : tmp / "config/hidprefs/" + host;
    }
    std::string record(PropertyValueRef user, const char *app = kApp) const {
        return folder(user) + "/" + app + ".json";
    }
    // A record of `bytes`, written behind the store's back.
    void plant(PropertyValueRef user, const char *app, const std::string &bytes) {
        set("made", num(0), user, app);  // makes the folders as the store does
        // Overwrites the record the set above has just made, without the store's lock. The file
        // keeps the mode the store gave it, so only its bytes can be at fault.
        writeFile(record(user, app), bytes);
    }
};

const PropertyValueRef kScopes[] = {AnyUser, CurrentUser};

// --- values ------------------------------------------------------------------

TEST_F(Store, KeepsEveryKindOfValueAndTellsNumbersFromStrings) {
    struct Case {
        const char *key;
        Owned value;
    };
    // The numbers include both ends of the 32-bit range. The "text" row mixes a two-byte UTF-8
    // letter with a quote, a backslash, a line break, a tab and the control byte 1, which JSON
    // text can hold only in escaped form, apart from the letter.
    Case cases[] = {
        {"zero", num(0)},
        {"lowest", num(INT32_MIN)},
        {"highest", num(INT32_MAX)},
        {"seven", num(7)},
        {"seven as text", str("7")},
        {"empty text", str("")},
        {"text", str("h\xc3\xa9llo \"quoted\" back\\slash\nnew line\ttab \x01")},
        {"empty dictionary", Owned(createMutableDictionary(0))},
        {"nested", dict({{"1", num(1)},
                         {"one", str("1")},
                         {"inner", dict({{"deeper", dict({{"n", num(-5)}, {"s", str("-5")}})}})}})},
    };
    for (PropertyValueRef user : kScopes) {
        // All rows are stored before the first is read back, so each later set also has to carry
        // over the keys that are already in the record.
        for (const auto &c : cases) set(c.key, c.value, user);
        for (const auto &c : cases) {
            Owned back = copy(c.key, user);
            EXPECT_TRUE(valuesEqual(back, c.value)) << c.key;
            // The kind is checked apart from equality, so that 7 coming back as "7" is reported as
            // just that.
            EXPECT_EQ(isNumber(back), isNumber(c.value)) << c.key;
            EXPECT_EQ(isString(back), isString(c.value)) << c.key;
        }
        EXPECT_TRUE(sync(user));
    }
    Owned nestedBack = copy("nested");
    // The keys are chosen to mislead: "1" holds a number and "one" holds the text "1". Both values
    // are borrowed from nestedBack, which has to outlive the checks.
    EXPECT_TRUE(isNumber(dictionaryGetValue(nestedBack, str("1"))));
    EXPECT_TRUE(isString(dictionaryGetValue(nestedBack, str("one"))));
}

TEST_F(Store, KeepsTheOrderOfDictionaryEntries) {
    // This order is neither sorted (alpha, mike, zulu) nor sorted backwards (zulu, mike, alpha),
    // so a store that sorts its keys either way fails.
    Owned value = dict({{"zulu", num(1)}, {"alpha", num(2)}, {"mike", num(3)}});
    set("ordered", value);
    Owned back = copy("ordered");
    // Has to stop the test on a mismatch: the next call fills an array with room for exactly three
    // keys.
    ASSERT_EQ(dictionaryGetCount(back), 3);
    PropertyValueRef keys[3];
    // Passing null for the values asks for the keys alone. They are borrowed from back.
    dictionaryGetKeysAndValues(back, keys, nullptr);
    EXPECT_STREQ(stringGetCString(keys[0]), "zulu");
    EXPECT_STREQ(stringGetCString(keys[1]), "alpha");
    EXPECT_STREQ(stringGetCString(keys[2]), "mike");
}

TEST_F(Store, ACopyCannotChangeTheStoreAndASetKeepsItsOwn) {
    Owned value = dict({{"a", num(1)}});
    set("d", value);
    // The set above has already returned, so a change to the caller's dictionary must not reach
    // what was stored. The last check would show a second entry if it did.
    dictionarySetValue(value, str("after set"), num(2));  // not in the store
    Owned first = copy("d");
    // What a copy hands out is immutable: changing it takes a mutable copy.
    dictionarySetValue(first, str("after copy"), num(3));
    // Setting and adding are both tried on the copy, and the count of 1 shows that neither did
    // anything.
    dictionaryAddValue(first, str("added"), num(4));
    EXPECT_EQ(dictionaryGetCount(first), 1);
    Owned mutableCopy(createMutableDictionaryCopy(0, first));
    dictionaryAddValue(mutableCopy, str("added"), num(4));
    // The entry "a" plus the added one: the dictionary copied from may be immutable, yet its
    // mutable copy takes entries.
    EXPECT_EQ(dictionaryGetCount(mutableCopy), 2);
    Owned second = copy("d");
    EXPECT_TRUE(valuesEqual(second, dict({{"a", num(1)}})));
}

TEST_F(Store, KeepsNoObjectOfTheCallers) {
    // A caller may release what it set at once; what later copies hand out
    // must be the store's own objects, not the caller's kept alive.
    PropertyValueRef number = createNumber(7);
    // number and key stay alive until the end of the test. Were they released early, an object
    // made later could land at the same address, and the checks for different objects would say
    // nothing.
    PropertyValueRef key = createString("1-2-3");
    Owned value = dict({});
    dictionarySetValue(value, key, number);
    set("d", value);
    set("n", Owned(retainValue(number)));
    Owned back = copy("d");
    ASSERT_EQ(dictionaryGetCount(back), 1);
    PropertyValueRef keys[1], values[1];
    dictionaryGetKeysAndValues(back, keys, values);
    EXPECT_NE(keys[0], key);
    EXPECT_NE(values[0], number);
    // Compares addresses, not values: the 7 has to come back in another object than the one that
    // was set.
    EXPECT_NE(copy("n").get(), number);
    EXPECT_EQ(numberIn(copy("n")), 7);
    releaseValue(number);
    releaseValue(key);
}

TEST_F(Store, ASetOfNothingRemovesOnlyThatKey) {
    set("a", num(1));
    set("b", str("two"));
    set("a", nullptr);
    EXPECT_EQ(copy("a").get(), nullptr);
    EXPECT_TRUE(valuesEqual(copy("b"), str("two")));
    set("never there", nullptr);
    // Removing a key that was never stored leaves the other key alone too.
    EXPECT_TRUE(valuesEqual(copy("b"), str("two")));
}

TEST_F(Store, RecordsDoNotShareKeysAcrossScopesOrApplications) {
    set("k", num(1), AnyUser);
    set("k", num(2), CurrentUser);
    set("k", num(3), CurrentUser, "org.example.other");
    EXPECT_EQ(numberIn(copy("k", AnyUser)), 1);
    EXPECT_EQ(numberIn(copy("k", CurrentUser)), 2);
    EXPECT_EQ(numberIn(copy("k", CurrentUser, "org.example.other")), 3);
}

TEST_F(Store, TenThousandEntriesRoundTrip) {
    Owned big(createMutableDictionary(10000));
    // The keys run from "1-0-0" to "1-9999-0" and the values repeat 0 to 6, so key 10 holds 10 % 7
    // = 3.
    for (int i = 0; i < 10000; ++i)
        dictionaryAddValue(big, str(("1-" + std::to_string(i) + "-0").c_str()), num(i % 7));
    set("keyboardtype", big);
    Owned back = copy("keyboardtype");
    EXPECT_EQ(dictionaryGetCount(back), 10000);
    EXPECT_TRUE(valuesEqual(back, big));
}

// Values the store cannot write leave the record as it was.
TEST_F(Store, AValueTheStoreDoesNotHoldDoesNotTake) {
    // createString stops at the first NUL, so the text is made by a format: filling %c with 0
    // gives the three characters a, NUL, b.
    static const PropertyConstantString kWithNul = PROPERTY_CONSTANT_STRING_INIT("a%cb");
    // The rows cover nesting one level past the limit, bytes that are not UTF-8 (0xff occurs
    // nowhere in it, and 0xc3 needs a second byte after it) and a bad value two levels down, which
    // must stop the whole set and not just its own entry.
    struct Case {
        const char *name;
        Owned value;
    } cases[] = {
        {"dictionaries nested 65 deep", nested(65)},
        {"text that is not UTF-8", str("\xff\xfe")},
        {"text holding a NUL", Owned(createStringWithFormat(PROPERTY_CONSTANT_STRING_REF(kWithNul), 0))},
        {"a bad value deep inside", dict({{"ok", num(1)}, {"bad", dict({{"x", str("\xc3")}})}})},
    };
    set("k", str("before"));
    std::optional<std::string> before = readFile(record(CurrentUser));
    // Without this, a missing file would compare equal to a missing file in the loop and prove
    // nothing.
    ASSERT_TRUE(before);
    for (const auto &c : cases) {
        set("k", c.value);
        EXPECT_EQ(readFile(record(CurrentUser)), before) << c.name;
        EXPECT_TRUE(valuesEqual(copy("k"), str("before"))) << c.name;
    }
    // One level fewer than the refused row, so the limit is checked from both sides.
    Owned deepest = nested(64);
    set("k", deepest);
    EXPECT_TRUE(valuesEqual(copy("k"), deepest)) << "64 levels are the most the store holds";
}

// --- where records live ------------------------------------------------------

TEST_F(Store, RecordsLiveWhereTheEnvironmentSays) {
    set("k", num(1), AnyUser);
    set("k", num(2), CurrentUser);
    // The full listing is compared: the lock file stays beside the record after the call, and no
    // temporary file does.
    EXPECT_EQ(namesIn(folder(AnyUser)),
              (std::set<std::string>{std::string(kApp) + ".json", std::string(kApp) + ".json.lock"}));
    EXPECT_EQ(namesIn(folder(CurrentUser)),
              (std::set<std::string>{std::string(kApp) + ".json", std::string(kApp) + ".json.lock"}));
    // Machine-wide records are for every user to read; a user's are private.
    EXPECT_EQ(modeOf(record(AnyUser)), 0644u);
    EXPECT_EQ(modeOf(record(CurrentUser)), 0600u);
    for (const char *made : {"config", "config/hidprefs"})
        EXPECT_EQ(modeOf(tmp / made), 0700u) << made;
    EXPECT_EQ(modeOf(folder(CurrentUser)), 0700u);
    // The store names the same files it writes.
    for (PropertyValueRef user : {AnyUser, CurrentUser}) {
        // The store hands out the path itself, so this ties its answer to the place where record()
        // finds the bytes.
        Owned path(preferencesCopyRecordPath(str(kApp), user, CurrentHost));
        ASSERT_TRUE(isString(path));
        EXPECT_EQ(std::string(stringGetCString(path)), record(user));
    }
    EXPECT_EQ(Owned(preferencesCopyRecordPath(str("../escape"), AnyUser, CurrentHost)).get(), nullptr);

    // Read at each call: another folder holds another record.
    {
        // The variable changes while the test is running. Had the store kept the first folder it
        // saw, the next copy would give 2 and not nothing.
        ScopedEnv elsewhere("XDG_CONFIG_HOME", tmp / "elsewhere");
        EXPECT_EQ(copy("k").get(), nullptr);
        set("k", num(3));
        EXPECT_EQ(numberIn(copy("k")), 3);
    }
    // Back in the first folder the value is still 2, so the set of 3 went only to the other one.
    EXPECT_EQ(numberIn(copy("k")), 2);
    {
        // With XDG_CONFIG_HOME out of the way the record has to go below .config in the home
        // folder.
        ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", tmp / "home");
        set("k", num(4));
        EXPECT_TRUE(readFile(tmp / "home/.config/hidprefs/" + host + "/" + kApp + ".json"));
    }
}

// The machine's id names the folder of its records. An id that is there but
// cannot be read is a failure of the call, not a move to the host name, where
// no later run would look; once it reads again, the record goes where it
// belongs. (A FIFO bound over the file, in a mount namespace of the test's
// own and held open for writing, makes the read fail: it opens, and has
// nothing to read yet.)
TEST_F(Store, AMachineIdThatCannotBeReadFailsTheCallAndFilesNothingElsewhere) {
    if (!runningAsRoot()) GTEST_SKIP() << "binding a file over /etc/machine-id needs root";
    // host was read when the fixture was built. Reading the id again here makes sure it is stable,
    // and a missing or very short one skips the test.
    if (!readFile("/etc/machine-id") || host != expectedHostId() || host.size() < 8)
        GTEST_SKIP() << "this machine has no id to hide";
    const std::string fifo = tmp / "machine-id";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Statuses 1 to 6 mean the store did wrong, and 77 and up mean the fault could not be
    // arranged. The check after the child relies on that split to choose between failing and
    // skipping.
    int status = runInChild([&] {
        if (!hidtest::withOwnMounts([&] {
                // The bind leaves the path as it is but makes it open the FIFO. In a mount
                // namespace of the child's own, other processes keep seeing the real file.
                return mount(fifo.c_str(), "/etc/machine-id", "none", MS_BIND, nullptr) == 0;
            }))
            return 77;
        // Opening for reading and writing does not wait for a second party, and it keeps a writer
        // on the FIFO. Without a writer a read would give end of file, which looks like an empty
        // id and not like a failure.
        int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) return 79;
        {
            // The capture covers only the calls made while the id is hidden. Its block ends before
            // the unmount, so later output is not counted.
            hidtest::StderrCapture console;
            set("k", num(1), AnyUser);
            if (sync(AnyUser)) return 1;
            if (copy("k", AnyUser).get() != nullptr) return 2;
            // An empty set means the machine-wide root was not made at all, and {""} means it was
            // made but holds nothing. Either is accepted, while any path below the root means a
            // record went under another name.
            if (!treeOf(tmp / "machine").empty() && treeOf(tmp / "machine") != std::set<std::string>{""})
                return 3;
            int said = 0;
            for (const auto &line : console.lines())
                said += hidtest::consoleMessage(line).starts_with("hidprefs: cannot read /etc/machine-id: ");
            // The set, the sync and the copy all met the failure, yet the message may appear only
            // once.
            if (said != 1) return 4;
        }
        close(writer);
        // Brings the real file back. From here on the same process has to succeed, so the earlier
        // failure must not have been remembered.
        if (umount("/etc/machine-id") != 0) return 78;
        set("k", num(2), AnyUser);
        if (!sync(AnyUser)) return 5;
        // record() is built from the real id saved in host, so finding the file there shows that
        // it did not go under the host name.
        return readFile(record(AnyUser)) ? 0 : 6;
    });
    if (status >= 77) GTEST_SKIP() << "no file can be bound over /etc/machine-id here";
    EXPECT_EQ(status, 0) << "1: the set was taken, 2: a value was read, 3: something was filed "
                            "elsewhere, 4: the failure was not said once, 5: the next set failed, "
                            "6: it went elsewhere than the machine's own folder";
}

TEST_F(Store, RefusesApplicationsThatAreNotFileNamesAndUnknownScopes) {
    std::string tooLong(201, 'a');
    // Covers empty, the two special folder names, a leading dot, slashes in several places, a
    // control character and a name of 201 characters. Together with the argument mistakes further
    // down that makes 15 cases, and the index in a failure message counts through both.
    const char *badNames[] = {"", ".", "..", ".hidden", "a/b", "/abs", "../up", "tab\tin", tooLong.c_str()};
    Owned other = str("Other");
    struct Args {
        PropertyValueRef application;
        PropertyValueRef user;
        PropertyValueRef host;
    };
    // Args holds borrowed references, and this vector owns the strings behind them. When it grows,
    // the Owned objects move but the references inside them stay the same, so the cases already
    // added remain valid.
    std::vector<Owned> names;
    std::vector<Args> cases;
    for (const char *name : badNames) {
        names.push_back(str(name));
        cases.push_back({names.back(), CurrentUser, CurrentHost});
    }
    Owned app = str(kApp);
    Owned number = num(7);
    cases.push_back({nullptr, CurrentUser, CurrentHost});
    cases.push_back({number, CurrentUser, CurrentHost});
    // From here on the application is good and one other argument is wrong: a host constant or
    // plain text as the user, then a user constant or null as the host.
    cases.push_back({app, CurrentHost, CurrentHost});
    cases.push_back({app, other, CurrentHost});
    cases.push_back({app, CurrentUser, AnyUser});
    cases.push_back({app, CurrentUser, nullptr});
    Owned key = str("k");
    Owned value = num(1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Args &c = cases[i];
        preferencesSetValue(key, value, c.application, c.user, c.host);
        EXPECT_EQ(preferencesCopyValue(key, c.application, c.user, c.host), nullptr) << i;
        EXPECT_FALSE(preferencesSynchronize(c.application, c.user, c.host)) << i;
        EXPECT_FALSE(preferencesLockRecord(c.application, c.user, c.host)) << i;
        // The lock was refused just before, so this also checks that an unlock without a lock does
        // no harm.
        preferencesUnlockRecord(c.application, c.user, c.host);
    }
    // {""} is the temporary folder itself with nothing in it, so not even a folder on the way to a
    // record was made.
    EXPECT_EQ(treeOf(tmp.path()), std::set<std::string>{""}) << "nothing was made anywhere";

    // A name with dots inside is a file name like any other.
    set("k", num(1), CurrentUser, "a..b");
    EXPECT_EQ(numberIn(copy("k", CurrentUser, "a..b")), 1);
}

// --- other processes ---------------------------------------------------------

TEST_F(Store, EveryCopySeesAnotherProcesssWrite) {
    set("k", num(1));
    // The parent reads once before any child writes, so a value it held on to would show up as
    // stale in the loop.
    ASSERT_EQ(numberIn(copy("k")), 1);
    // Each child's record has the same size and (most likely) the same file
    // time as the one before: only its bytes tell them apart.
    for (int32_t n : {2, 3, 4}) {
        // The child writes the same store, as it inherits the environment, and runInChild returns
        // only when it is done. The copy that follows therefore has to see the new value.
        ASSERT_EQ(runInChild([&] {
                      set("k", num(n));
                      return 0;
                  }),
                  0);
        EXPECT_EQ(numberIn(copy("k")), n);
    }
    // A key removed by another process must disappear here too, not just change its value.
    ASSERT_EQ(runInChild([] {
                  set("k", nullptr);
                  return 0;
              }),
              0);
    EXPECT_EQ(copy("k").get(), nullptr);
}

TEST_F(Store, WritersInOtherProcessesKeepEachOthersKeys) {
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 20;
    // A Child runs beside the test until waitFor(), unlike runInChild, so all the writers are at
    // work at the same time.
    std::vector<std::unique_ptr<Child>> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(std::make_unique<Child>([w] {
            // The plain set needs no lock around it: the store must itself keep the keys that
            // other processes add to the same record.
            for (int i = 0; i < kKeysEach; ++i) {
                set(("w" + std::to_string(w) + "-" + std::to_string(i)).c_str(), num(i));
                // A read-modify-write of one shared dictionary under the record lock.
                Owned app = str(kApp);
                // The lock has to span the copy and the set. Otherwise two writers could read the
                // same dictionary, and the one that stores last would drop the entry of the other.
                preferencesLockRecord(app, CurrentUser, CurrentHost);
                Owned shared = copy("shared");
                // The first writer to get here finds nothing and starts a new dictionary. Later
                // ones copy, because what the store hands out cannot be changed.
                Owned next(shared.get() ? createMutableDictionaryCopy(0, shared)
                                        : createMutableDictionary(1));
                dictionaryAddValue(next, str(("w" + std::to_string(w) + "-" + std::to_string(i)).c_str()),
                                   num(w));
                set("shared", next);
                preferencesUnlockRecord(app, CurrentUser, CurrentHost);
            }
            return 0;
        }));
    for (auto &writer : writers) EXPECT_EQ(writer->waitFor(60s), 0);
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kKeysEach; ++i)
            EXPECT_EQ(numberIn(copy(("w" + std::to_string(w) + "-" + std::to_string(i)).c_str())), i);
    // Each writer adds 20 keys no other writer uses, so 4 * 20 = 80 entries remain only if no
    // update was lost.
    EXPECT_EQ(dictionaryGetCount(copy("shared")), kWriters * kKeysEach);
}

// --- sets that do not take ---------------------------------------------------

struct Unwritable {
    const char *name;
    PropertyValueRef user;
    // Runs the child as the ordinary user instead of the test's own. This needs root, so cases set
    // it only there.
    bool asNobody;
    void (*prepare)(Store &);  // after the first set, before the child's
    // May be null. It runs in the child, so a limit or signal setting ends with that process and
    // does not reach later cases.
    void (*inChild)();
};

// A child that reads "k" as "old" sets it anew, which must not take: the
// record is then byte for byte as it was, and no temporary file is left.
void expectSetDoesNotTake(Store &store, const Unwritable &c) {
    set("k", str("old"), c.user);
    c.prepare(store);
    // Taken after prepare(), so whatever the preparation did to the folders is already behind this
    // snapshot.
    std::optional<std::string> before = readFile(store.record(c.user));
    ASSERT_TRUE(before) << c.name;
    int status = runInChild(
        [&] {
            if (c.inChild) c.inChild();
            // Status 2 keeps "could not even read the record" apart from 1, "the set took".
            // Without it a child shut out altogether would look like a set that rightly failed.
            if (!valuesEqual(copy("k", c.user), str("old"))) return 2;  // can read it
            set("k", str(std::string(1000, 'n').c_str()), c.user);
            return valuesEqual(copy("k", c.user), str("old")) ? 0 : 1;
        },
        c.asNobody);
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(readFile(store.record(c.user)), before) << c.name;
    for (const auto &name : namesIn(store.folder(c.user)))
        EXPECT_FALSE(isTemporaryName(name)) << c.name << ": " << name;
    // The folders back to the test's user, whose own alone the store reads.
    if (runningAsRoot()) chownTree(store.tmp / "config", geteuid());
    // Gives the folder its write permission back, so the next case can make its first set in the
    // same place.
    chmod(store.folder(CurrentUser).c_str(), 0700);
}

TEST_F(Store, ASetThatCannotBeWrittenLeavesTheRecordAsItWas) {
    const Unwritable cases[] = {
        {"a per-user folder the writer may read but not write", CurrentUser, runningAsRoot(),
         [](Store &s) {
             // Root writes whatever the mode: under root the folders go to the
             // ordinary user who then tries the set.
             if (runningAsRoot()) chownTree(s.tmp / "config", kNobody);
             chmod(s.folder(CurrentUser).c_str(), 0500);
         },
         nullptr},
        {"a file size limit the new record exceeds", CurrentUser, false, [](Store &) {},
         [] {
             // By default this signal kills the process on a write past the limit. Ignored, it
             // lets the write fail with EFBIG, an error the store then has to handle.
             signal(SIGXFSZ, SIG_IGN);
             // The new value alone is 1000 characters, so a record of 100 bytes cannot hold it.
             // The old record was written by the parent, which has no such limit.
             rlimit limit{100, 100};
             setrlimit(RLIMIT_FSIZE, &limit);
         }},
    };
    for (const auto &c : cases) expectSetDoesNotTake(*this, c);
}

TEST_F(Store, AnOrdinaryUsersSetInTheMachineWideFolderLeavesTheRecordAsItWas) {
    if (!runningAsRoot()) GTEST_SKIP() << kNeedsSecondUser;
    expectSetDoesNotTake(*this, {"the machine-wide folder, for an ordinary user", AnyUser, true,
                                 [](Store &) {}, nullptr});
}

// The reader takes records up to kMaxRecordBytes (64 MiB): a set whose record
// would be larger must not take, or the record would then read as damaged and
// lose every key. One byte under the limit and at it, the set takes.
TEST_F(Store, ASetWhoseRecordWouldExceedWhatTheReaderTakesDoesNotTake) {
    constexpr size_t kLimit = size_t(64) << 20;
    set("k", num(1));
    set("big", str(""));
    // The size of the record with an empty "big". Each b adds exactly one byte since it needs no
    // escaping, so kLimit - overhead of them bring the file to kLimit exactly.
    const size_t overhead = readFile(record(CurrentUser))->size();
    std::string text(kLimit - overhead, 'b');
    set("big", str(text.c_str()));
    // Has to hold before the rest makes sense: if the size were off, one more byte would not be
    // the step across the limit.
    ASSERT_EQ(readFile(record(CurrentUser))->size(), kLimit) << "the record at the limit was not written";
    EXPECT_EQ(numberIn(copy("k")), 1) << "a record at the limit does not read";
    EXPECT_TRUE(sync());
    const std::optional<std::string> before = readFile(record(CurrentUser));

    // Starts after the set that fits, so the lines counted below come only from the two that do
    // not.
    hidtest::StderrCapture capture;
    // The set of "big" would now make a record of kLimit + 1 bytes. The one of "other" would add
    // the text to a record that is already full.
    text += 'b';
    set("big", str(text.c_str()));
    set("other", str(text.c_str()));
    EXPECT_EQ(readFile(record(CurrentUser)), before) << "not byte for byte as it was";
    EXPECT_EQ(numberIn(copy("k")), 1);
    Owned big = copy("big");
    ASSERT_TRUE(isString(big));
    // The old text is still there in its old length, neither cut nor replaced.
    EXPECT_EQ(strlen(stringGetCString(big)), kLimit - overhead);
    EXPECT_EQ(copy("other").get(), nullptr);
    EXPECT_TRUE(sync());
    for (const auto &name : namesIn(folder(CurrentUser))) EXPECT_FALSE(isTemporaryName(name)) << name;
    std::vector<std::string> said = capture.lines();
    // Two sets were refused, but the store says so only once for the record.
    ASSERT_EQ(said.size(), 1u) << "said once";
    std::string message = hidtest::consoleMessage(said[0]);
    EXPECT_NE(message.find(record(CurrentUser)), std::string::npos) << message;
    // This is kLimit written out: 64 * 1024 * 1024 = 67108864.
    EXPECT_NE(message.find("67108864 bytes"), std::string::npos) << message;
}

// 077 takes everything from group and others. 0277 also takes the owner's write bit: 0755 & ~0277
// is 0500, a folder in which its own maker could not create the next one. 0 takes nothing, so a
// mode that is too wide would show.
constexpr mode_t kUmasks[] = {077, 0277, 0};

// Sets "k" machine-wide and per user in a child under `mask`, each read back.
int setUnderUmask(mode_t mask) {
    // The umask belongs to the whole process. Set in a child, it does not carry over into later
    // tests.
    return runInChild([&] {
        umask(mask);
        set("k", num(1), AnyUser);
        set("k", num(2), CurrentUser);
        return numberIn(copy("k", AnyUser)) == 1 && numberIn(copy("k", CurrentUser)) == 2 ? 0 : 1;
    });
}

// Folders the store makes have their modes whatever the umask: machine-wide
// ones are for every user to read, a user's are the user's alone.
TEST_F(Store, FoldersMadeUnderAnyUmaskHaveTheirOwnModes) {
    for (mode_t mask : kUmasks) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        // A new folder for each mask: folders left from the pass before would keep their modes and
        // hide what this mask does.
        TempDir base;
        ScopedEnv machineDir("HIDPREFS_MACHINE_DIR", base / "machine");
        // Two levels are missing here, so the folders above the store's own are made by it too and
        // must get the same private mode.
        ScopedEnv configDir("XDG_CONFIG_HOME", base / "home/config");
        ASSERT_EQ(setUnderUmask(mask), 0);
        for (std::string made : {std::string("machine"), "machine/" + host})
            EXPECT_EQ(modeOf(base / made), 0755u) << made;
        EXPECT_EQ(modeOf(base / "machine/" + host + "/" + kApp + ".json"), 0644u);
        for (std::string made : {std::string("home"), std::string("home/config"),
                                 std::string("home/config/hidprefs"), "home/config/hidprefs/" + host})
            EXPECT_EQ(modeOf(base / made), 0700u) << made;
        EXPECT_EQ(modeOf(base / "home/config/hidprefs/" + host + "/" + kApp + ".json"), 0600u);
    }
}

TEST_F(Store, AnotherUserReadsTheMachineWideRecordMadeUnderAnyUmaskAndMayNotWriteIt) {
    if (!runningAsRoot()) GTEST_SKIP() << kNeedsSecondUser;
    for (mode_t mask : kUmasks) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir base;
        ScopedEnv machineDir("HIDPREFS_MACHINE_DIR", base / "machine");
        ScopedEnv configDir("XDG_CONFIG_HOME", base / "home/config");
        ASSERT_EQ(setUnderUmask(mask), 0);
        // The record was made by root, and this second child runs as the ordinary user. Status 1
        // means it could not read the record, 2 that its set took.
        EXPECT_EQ(runInChild(
                      [] {
                          if (numberIn(copy("k", AnyUser)) != 1) return 1;
                          set("k", num(3), AnyUser);
                          return numberIn(copy("k", AnyUser)) == 1 ? 0 : 2;
                      },
                      true),
                  0);
    }
}

// A relative folder would name another store from every current folder: it
// is refused, said, and the machine-wide scope is then out of reach.
TEST_F(Store, ARelativeMachineWideFolderIsRefused) {
    TempDir current;
    // The store would have to resolve this against the current folder. The child changes to an
    // empty one, where a folder made by mistake shows up in the listing afterwards.
    ScopedEnv relative("HIDPREFS_MACHINE_DIR", "machine");
    hidtest::StderrCapture capture;
    EXPECT_EQ(runInChild([&] {
                  // Done in the child because the current folder is shared by the whole process.
                  if (chdir(current.path().c_str()) != 0) return 9;
                  set("k", num(1), AnyUser);
                  if (copy("k", AnyUser).get() != nullptr) return 1;
                  if (sync(AnyUser)) return 2;
                  if (preferencesLockRecord(str(kApp), AnyUser, CurrentHost)) return 3;
                  if (Owned(preferencesCopyRecordPath(str(kApp), AnyUser, CurrentHost)).get()) return 4;
                  set("k", num(2), CurrentUser);  // the user's own scope is not affected
                  return numberIn(copy("k", CurrentUser)) == 2 ? 0 : 5;
              }),
              0);
    EXPECT_EQ(treeOf(current.path()), std::set<std::string>{""}) << "made something in the current folder";
    std::vector<std::string> said = capture.lines();
    // The child's set, copy, sync, lock and path call all met the refused folder, and one line is
    // expected for the five.
    ASSERT_EQ(said.size(), 1u) << "said once";
    EXPECT_NE(hidtest::consoleMessage(said[0]).find("\"machine\" that HIDPREFS_MACHINE_DIR names: it is a relative path"),
              std::string::npos)
        << said[0];
}

TEST_F(Store, ASetWhoseFolderIsAFileDoesNotTake) {
    // The two upper folders are made by hand with modes the store accepts, so that the file in the
    // place of the host folder is the only obstacle.
    ASSERT_EQ(mkdir((tmp / "config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tmp / "config/hidprefs").c_str(), 0700), 0);
    writeFile(folder(CurrentUser), "not a folder");
    set("k", num(1));
    EXPECT_EQ(copy("k").get(), nullptr);
    EXPECT_FALSE(preferencesLockRecord(str(kApp), CurrentUser, CurrentHost));
    preferencesUnlockRecord(str(kApp), CurrentUser, CurrentHost);
    EXPECT_EQ(readFile(folder(CurrentUser)), "not a folder");
    EXPECT_EQ(namesIn(tmp / "config/hidprefs"), std::set<std::string>{host});
}

// The lines the store said about refusing folders, from what `capture` holds.
std::vector<std::string> refusals(hidtest::StderrCapture &capture) {
    // Counts only the refusals, so other lines on the console cannot upset the checks for exactly
    // one or none.
    std::vector<std::string> found;
    for (const auto &line : capture.lines()) {
        std::string message = hidtest::consoleMessage(line);
        if (message.find("refusing the ") != std::string::npos) found.push_back(message);
    }
    return found;
}

// Wraps entries in the form of a whole record: "k": {"number": 99} becomes {"version": 1,
// "values": {"k": {"number": 99}}}.
std::string document(const std::string &values) {
    return "{\"version\": 1, \"values\": {" + values + "}}";
}

// The 99 is a value the store is not asked to write, so reading it means the planted record was
// used.
const std::string kPlanted = document(R"("k": {"number": 99})");

// Where a folder of the walk to a record is to be: as the store would make
// it, or otherwise.
enum class Place { Folder, LinkToAFolder };

struct FolderCase {
    const char *name;
    // Each folder of the walk, from the top: mode, owner and place.
    struct Step {
        mode_t mode;
        uid_t owner;
        // Per-user walks fill three steps. Machine-wide ones fill two and leave the third zeroed,
        // and buildWalk() does not reach it because it goes by the number of names.
        Place place;
    } steps[3];
    bool trusted;
    // The first folder from the top that breaks a rule. This and the reason are empty for trusted
    // walks, where they are not looked at.
    const char *refused;  // the folder a refusal names, relative to the test folder
    const char *reason;   // part of what it says
};

// Builds `steps` as folders `names` below `base`, each a real folder or a
// link to one made beside it, and plants `kPlanted` as the record in the last.
void buildWalk(const std::string &base, const std::vector<std::string> &names,
               const FolderCase::Step *steps, const std::string &recordName) {
    std::string path = base;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string real = path + "/" + names[i];
        if (steps[i].place == Place::LinkToAFolder) real = path + "/real-" + names[i];
        ASSERT_EQ(mkdir(real.c_str(), 0700), 0) << real;
        // mkdir applies the umask, which would turn 0777 into 0755 under a umask of 022. chmod
        // sets the exact mode, sticky bit included.
        ASSERT_EQ(chmod(real.c_str(), steps[i].mode), 0);
        // What the caller makes is its own already; only root can give it away.
        if (steps[i].owner != geteuid()) {
            ASSERT_EQ(chown(real.c_str(), steps[i].owner, steps[i].owner), 0);
        }
        if (steps[i].place == Place::LinkToAFolder) {
            // The link takes the name the store will look for, while the folder behind it is
            // called "real-" plus that name.
            ASSERT_EQ(symlink(real.c_str(), (path + "/" + names[i]).c_str()), 0);
        }
        // The walk goes on in the real folder, so a link changes only its own step and the levels
        // below are the same as without it.
        path = real;
    }
    writeFile(path + "/" + recordName, kPlanted);
}

// Every folder on the way to a record must be one that no one but its owner
// (the caller, or root machine-wide) can change, on read as on write: else a
// record planted there would be read, or the one written replaced.
void expectWalkChecked(const FolderCase &c, PropertyValueRef user, const std::string &base,
                       const std::string &record) {
    SCOPED_TRACE(c.name);
    // Opened before the first access, since the refusal is said only the first time the folder is
    // met.
    hidtest::StderrCapture capture;
    Owned found = copy("k", user);
    EXPECT_EQ(numberIn(found), c.trusted ? std::optional<int32_t>(99) : std::nullopt);
    EXPECT_EQ(sync(user), c.trusted);
    set("k", num(1), user);
    // A refused folder cannot be locked either. A lock file made there would show up in the
    // listing further down.
    EXPECT_EQ(preferencesLockRecord(str(kApp), user, CurrentHost), c.trusted);
    preferencesUnlockRecord(str(kApp), user, CurrentHost);
    if (c.trusted) {
        EXPECT_EQ(numberIn(copy("k", user)), 1);
        EXPECT_TRUE(refusals(capture).empty());
        return;
    }
    EXPECT_EQ(readFile(record), kPlanted) << "a refused folder was written into";
    std::string folder = record.substr(0, record.rfind('/'));
    // The planted record is all there is: no lock file, no temporary and nothing kept aside.
    EXPECT_EQ(namesIn(folder), std::set<std::string>{std::string(kApp) + ".json"});
    // Said once, however often the folder is met, with the path and why.
    std::vector<std::string> said = refusals(capture);
    ASSERT_EQ(said.size(), 1u);
    // The message names the folder by its configured path, which for a link is the link and not
    // its target. The ": " makes sure the path ends there and is not that of a folder further
    // down.
    EXPECT_NE(said[0].find(base + "/" + c.refused + ": "), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(c.reason), std::string::npos) << said[0];
}

constexpr uid_t kRoot = 0;
constexpr Place kFolder = Place::Folder;
constexpr Place kLink = Place::LinkToAFolder;
constexpr const char *kOpen = "other users can write to it";
constexpr const char *kLinked = "it is a symbolic link";

// Builds each machine-wide walk (the root, then the host folder) in a fresh
// folder and checks it as the caller.
void expectMachineWideWalksChecked(const std::string &host, std::span<const FolderCase> cases) {
    for (const auto &c : cases) {
        TempDir base;
        ScopedEnv machineDir("HIDPREFS_MACHINE_DIR", base / "machine");
        buildWalk(base.path(), {"machine", host}, c.steps, std::string(kApp) + ".json");
        // A failed ASSERT in buildWalk() leaves only that function, so the caller has to look for
        // it before going on with a half-built walk.
        if (::testing::Test::HasFatalFailure()) return;
        std::string record = base / "machine/" + host + "/" + kApp + ".json";
        if (c.steps[0].place == kLink || c.steps[1].place == kLink) {
            // The record is looked up by its real place. With the root a link that is
            // real-machine/<host>, and with the host folder a link machine/real-<host>.
            std::string real = base / (c.steps[0].place == kLink ? "real-machine/" : "machine/");
            record = real + (c.steps[1].place == kLink ? "real-" : "") + host + "/" + kApp + ".json";
        }
        expectWalkChecked(c, AnyUser, base.path(), record);
    }
}

// Builds each per-user walk (the configuration folder, the store's, the
// host folder) in a fresh folder and checks it as the caller.
void expectPerUserWalksChecked(const std::string &host, std::span<const FolderCase> cases) {
    for (const auto &c : cases) {
        TempDir base;
        ScopedEnv configDir("XDG_CONFIG_HOME", base / "config");
        buildWalk(base.path(), {"config", "hidprefs", host}, c.steps, std::string(kApp) + ".json");
        if (::testing::Test::HasFatalFailure()) return;
        std::string record = base.path();
        const char *names[] = {"config", "hidprefs", host.c_str()};
        // Puts "real-" before each name whose step is a link, which gives the path buildWalk()
        // wrote the record to.
        for (size_t i = 0; i < 3; ++i)
            record += std::string("/") + (c.steps[i].place == kLink ? "real-" : "") + names[i];
        expectWalkChecked(c, CurrentUser, base.path(), record + "/" + kApp + ".json");
    }
}

// Machine-wide the store takes folders of root's and of the caller's own:
// these are the caller's, and so root's when the suite runs as root.
TEST_F(Store, AMachineWideFolderOthersCouldChangeIsNeitherReadNorWritten) {
    // The cases point into this string, so it has to outlive the array.
    const std::string hostAt = "machine/" + host;
    const uid_t me = geteuid();
    // Group and other write bits are tried apart, as 0775 and 0757. The sticky 01777 is refused as
    // well: that bit keeps users from removing each other's files, but anyone could still create a
    // record there.
    const FolderCase cases[] = {
        {"root and host folder 0755, the caller's", {{0755, me, kFolder}, {0755, me, kFolder}},
         true, "", ""},
        {"root writable by all", {{0777, me, kFolder}, {0755, me, kFolder}}, false, "machine",
         "mode 0777"},
        {"root writable by all, sticky", {{01777, me, kFolder}, {0755, me, kFolder}}, false,
         "machine", "mode 1777"},
        {"root writable by its group", {{0775, me, kFolder}, {0755, me, kFolder}}, false,
         "machine", kOpen},
        {"root a link to a good folder", {{0755, me, kLink}, {0755, me, kFolder}}, false,
         "machine", kLinked},
        {"host folder writable by all", {{0755, me, kFolder}, {0757, me, kFolder}}, false,
         hostAt.c_str(), kOpen},
        {"host folder writable by its group", {{0755, me, kFolder}, {0775, me, kFolder}}, false,
         hostAt.c_str(), kOpen},
        {"host folder a link to a good folder", {{0755, me, kFolder}, {0755, me, kLink}}, false,
         hostAt.c_str(), kLinked},
    };
    expectMachineWideWalksChecked(host, cases);
}

TEST_F(Store, AMachineWideFolderOfAnotherUserIsNeitherReadNorWritten) {
    if (!runningAsRoot()) GTEST_SKIP() << kNeedsSecondUser;
    const std::string hostAt = "machine/" + host;
    const FolderCase cases[] = {
        {"root owned by another user", {{0755, kNobody, kFolder}, {0755, kRoot, kFolder}}, false,
         "machine", "it belongs to user 65534, not to root or user 0"},
        {"host folder owned by another user", {{0755, kRoot, kFolder}, {0755, kNobody, kFolder}},
         false, hostAt.c_str(), "belongs to user 65534"},
    };
    expectMachineWideWalksChecked(host, cases);
}

TEST_F(Store, APerUserFolderThatIsNotTheUsersAloneIsNeitherReadNorWritten) {
    const std::string hidprefsAt = "config/hidprefs", hostAt = "config/hidprefs/" + host;
    const uid_t me = geteuid();
    // The configuration folder is held to less than the two below it: it may be readable by others
    // and may be a link. Being writable by others is refused there as well.
    const FolderCase cases[] = {
        {"every folder the user's, 0700",
         {{0700, me, kFolder}, {0700, me, kFolder}, {0700, me, kFolder}}, true, "", ""},
        {"a configuration folder others may read",
         {{0755, me, kFolder}, {0700, me, kFolder}, {0700, me, kFolder}}, true, "", ""},
        {"the configuration folder a link to a folder of the user's",
         {{0700, me, kLink}, {0700, me, kFolder}, {0700, me, kFolder}}, true, "", ""},
        {"a configuration folder shared by all",
         {{01777, me, kFolder}, {0700, me, kFolder}, {0700, me, kFolder}}, false, "config",
         "mode 1777"},
        {"the store's folder writable by its group",
         {{0700, me, kFolder}, {0770, me, kFolder}, {0700, me, kFolder}}, false,
         hidprefsAt.c_str(), kOpen},
        {"the store's folder a link",
         {{0700, me, kFolder}, {0700, me, kLink}, {0700, me, kFolder}}, false,
         hidprefsAt.c_str(), kLinked},
        {"the host folder a link", {{0700, me, kFolder}, {0700, me, kFolder}, {0700, me, kLink}},
         false, hostAt.c_str(), kLinked},
    };
    expectPerUserWalksChecked(host, cases);
}

TEST_F(Store, APerUserFolderOfAnotherUserIsNeitherReadNorWritten) {
    if (!runningAsRoot()) GTEST_SKIP() << kNeedsSecondUser;
    const std::string hostAt = "config/hidprefs/" + host;
    const uid_t me = geteuid();
    const FolderCase cases[] = {
        {"a configuration folder of another user's",
         {{0755, kNobody, kFolder}, {0700, me, kFolder}, {0700, me, kFolder}}, false, "config",
         "it belongs to user 65534, not to user"},
        {"the host folder another user's",
         {{0700, me, kFolder}, {0700, me, kFolder}, {0755, kNobody, kFolder}}, false,
         hostAt.c_str(), "belongs to user 65534"},
    };
    expectPerUserWalksChecked(host, cases);
}

// The owner rule as an ordinary user meets it, the only caller for whom root
// and the caller are two: machine-wide, folders of root's or the caller's own
// are read and another user's are not; per user, only the caller's own, not
// even root's. Read as nobody, against a second ordinary user.
TEST_F(Store, AnOrdinaryUserReadsOnlyTheirOwnFoldersAndRootsMachineWide) {
    if (!runningAsRoot()) GTEST_SKIP() << kNeedsSecondUser;
    // This is 65533, one below the 65534 of kNobody, the number the refusal has to name.
    constexpr uid_t kOther = kNobody - 1;
    constexpr uid_t kMe = kNobody;
    const std::string configAt = "config", machineAt = "machine";
    struct Walk {
        PropertyValueRef user;
        FolderCase c;
    };
    // Where several folders are wrong, the topmost is the one reported. In the last row that
    // folder has two faults, and the owner is named before the mode. In the machine-wide row open
    // to all, root is an accepted owner, so the mode is what remains.
    const Walk walks[] = {
        {AnyUser, {"machine-wide, root's", {{0755, kRoot, kFolder}, {0755, kRoot, kFolder}},
                   true, "", ""}},
        {AnyUser, {"machine-wide, the caller's own", {{0755, kMe, kFolder}, {0755, kMe, kFolder}},
                   true, "", ""}},
        {AnyUser, {"machine-wide, another user's",
                   {{0755, kOther, kFolder}, {0755, kOther, kFolder}}, false, "machine",
                   "it belongs to user 65533, not to root or user 65534"}},
        {AnyUser, {"machine-wide, root's open to all, the host folder another user's",
                   {{01777, kRoot, kFolder}, {0755, kOther, kFolder}}, false, "machine",
                   "mode 1777"}},
        {CurrentUser, {"per user, the caller's own",
                       {{0700, kMe, kFolder}, {0700, kMe, kFolder}, {0700, kMe, kFolder}}, true,
                       "", ""}},
        {CurrentUser, {"per user, root's",
                       {{0755, kRoot, kFolder}, {0755, kRoot, kFolder}, {0755, kRoot, kFolder}},
                       false, "config", "it belongs to user 0, not to user 65534"}},
        {CurrentUser, {"per user, shared by all, the folders below another user's",
                       {{01777, kRoot, kFolder}, {0755, kOther, kFolder}, {0755, kOther, kFolder}},
                       false, "config", "it belongs to user 0, not to user 65534"}},
    };
    for (const auto &[user, c] : walks) {
        SCOPED_TRACE(c.name);
        TempDir base;
        ScopedEnv machineDir("HIDPREFS_MACHINE_DIR", base / machineAt);
        ScopedEnv configDir("XDG_CONFIG_HOME", base / configAt);
        std::vector<std::string> names = {configAt, "hidprefs", host};
        if (user == AnyUser) names = {machineAt, host};
        // Root builds the walk and writes the record, so the file itself is not the caller's in
        // the accepted rows either. What differs between the rows is the folders.
        buildWalk(base.path(), names, c.steps, std::string(kApp) + ".json");
        if (HasFatalFailure()) return;
        hidtest::StderrCapture capture;
        // Two answers in one status: 1 for the record read, 2 for sync() true. Accepted walks give
        // 3 and refused ones 0, so a 1 or 2 shows that reading and synchronizing disagree.
        int seen = runInChild(
            [user = user] {
                return (numberIn(copy("k", user)) == 99 ? 1 : 0) | (sync(user) ? 2 : 0);
            },
            true);
        EXPECT_EQ(seen, c.trusted ? 3 : 0) << "1: the record was read, 2: synchronize said true";
        std::vector<std::string> said = refusals(capture);
        if (c.trusted) {
            // said[0] is evaluated only when the check fails, and then the list is not empty.
            EXPECT_TRUE(said.empty()) << said[0];
            continue;
        }
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(base / c.refused + ": "), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(c.reason), std::string::npos) << said[0];
    }
}

// Another user plants records where a shared folder lets them: in a
// machine-wide root open to all, and in a configuration folder open to all.
// Neither is read, so the caller's own entry is what a lookup finds. Under
// root the planter is nobody; an ordinary user plants them as itself, as a
// folder open to all is refused whoever wrote in it.
TEST_F(Store, RecordsAnotherUserPlantedAreNotRead) {
    const PropertyConstantString kTypes = PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboardtype");
    const PropertyValueRef types = PROPERTY_CONSTANT_STRING_REF(kTypes);
    const std::string shared = tmp / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // Set by chmod because the umask would take the write bits away again.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(mkdir((tmp / "machine").c_str(), 0700), 0);
    ASSERT_EQ(chmod((tmp / "machine").c_str(), 01777), 0);
    // Runs while XDG_CONFIG_HOME still names the private folder, so the 5 ends up in a place the
    // planter does not touch.
    writeKeyboardType(5, 1, 2, 3);  // refused machine-wide: the caller's own, per user
    // Has the same key, "1-2-3", as the caller's own entry but the value 66, so the number found
    // tells which record was used.
    std::string planted = document(R"("keyboardtype": {"dictionary": {"1-2-3": {"number": 66}}})");
    ASSERT_EQ(runInChild(
                  [&] {
                      for (const std::string &root : {tmp / "machine", shared + "/hidprefs"}) {
                          // Fails for the machine root, which exists already, and makes the folder
                          // in the shared one. The result is not needed: if the root were missing,
                          // the next mkdir would fail and give status 1.
                          mkdir(root.c_str(), 0755);
                          std::string folder = root + "/" + host;
                          if (mkdir(folder.c_str(), 0755) != 0) return 1;
                          writeFile(folder + "/com.zorla.keyboardtype.json", planted);
                      }
                      return 0;
                  },
                  runningAsRoot()),
              0);
    Owned found(copyKeyboardType(1, 2, 3));
    EXPECT_EQ(numberIn(found), 5) << "the planted entry won over the caller's own";
    EXPECT_EQ(Owned(preferencesCopyValue(str("keyboardtype"), types, AnyUser, CurrentHost)).get(), nullptr);
    // Only now does the user's scope move to the shared folder, where the second planted record
    // lies.
    ScopedEnv sharedConfig("XDG_CONFIG_HOME", shared);
    EXPECT_EQ(Owned(preferencesCopyValue(str("keyboardtype"), types, CurrentUser, CurrentHost)).get(), nullptr);
}

// --- records that are not records --------------------------------------------

std::string deepDocument(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        // Each step opens two braces, one for the object holding "d" and one for the tag around
        // its value, and so closes two. With the dictionary directly under "k", a depth of n makes
        // n + 1 levels: 63 gives 64 and 64 gives 65.
        open += "{\"d\": {\"dictionary\": ";
        close += "}}";
    }
    return "{\"version\": 1, \"values\": {\"k\": {\"dictionary\": " + open + "{}" + close + "}}}";
}

// `levels` dictionaries, each holding the next under "d", the innermost empty.
Owned emptyNested(int levels) {
    Owned value(createMutableDictionary(0));
    // Starts at 1 because the empty dictionary already counts as a level, so emptyNested(64)
    // matches deepDocument(63).
    for (int i = 1; i < levels; ++i) value = dict({{"d", value}});
    return value;
}

TEST_F(Store, ARecordWrittenByHandIsReadAsDocumented) {
    struct Case {
        const char *name;
        std::string bytes;
        // Null where the record is good but has no such key. The test then expects sync() to be
        // true and the copy to give nothing.
        Owned expected;  // under "k"
    } cases[] = {
        {"number", document(R"("k": {"number": -7})"), num(-7)},
        {"string", document(R"("k": {"string": "7"})"), str("7")},
        {"escapes", document(R"("k": {"string": "\u00e9\n\""})"), str("\xc3\xa9\n\"")},
        {"dictionary", document(R"("k": {"dictionary": {"a": {"number": 1}, "b": {"string": "x"}}})"),
         dict({{"a", num(1)}, {"b", str("x")}})},
        {"members in another order, spread over lines",
         "\n{ \"values\" :\n { \"k\" : { \"number\" : 2147483647 } } ,\n \"version\" : 1 }\n",
         num(INT32_MAX)},
        {"64 levels deep", deepDocument(63), emptyNested(64)},
        {"no values", document(""), Owned()},
    };
    int i = 0;
    for (const auto &c : cases) {
        // An application for each row, so no row finds the record of the one before.
        std::string app = "good." + std::to_string(i++);
        plant(CurrentUser, app.c_str(), c.bytes);
        EXPECT_TRUE(sync(CurrentUser, app.c_str())) << c.name;
        Owned back = copy("k", CurrentUser, app.c_str());
        if (c.expected.get()) {
            EXPECT_TRUE(valuesEqual(back, c.expected)) << c.name;
        } else {
            EXPECT_EQ(back.get(), nullptr) << c.name;
        }
    }
}

struct BadRecord {
    const char *name;
    std::string bytes;
};

std::vector<BadRecord> badRecords() {
    // Several rows damage this good record. The first 10 characters are {"version", so the inner
    // NUL lands before the colon. The row with more after the NUL gives its length, 13, because a
    // string made from the literal alone would end at the first byte.
    std::string good = document(R"("k": {"number": 1}, "s": {"string": "text"})");
    return {
        {"empty file", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"not JSON", "k = 1\n"},
        {"trailing bytes", good + "x"},
        {"a NUL after the document", good + std::string(1, '\0')},
        {"a NUL and more after the document", good + std::string("\0\n{\"more\": 1}", 13)},
        {"a NUL inside the document", good.substr(0, 10) + std::string(1, '\0') + good.substr(10)},
        {"an array at the top", "[]"},
        {"a number at the top", "1"},
        {"no version", R"({"values": {"k": {"number": 1}}})"},
        {"another version", R"({"version": 2, "values": {"k": {"number": 1}}})"},
        {"an unknown top-level member", R"({"version": 1, "values": {}, "more": 1})"},
        {"a member twice at the top", R"({"version": 1, "version": 1, "values": {}})"},
        {"invalid UTF-8", document("\"k\": {\"string\": \"\xff\"}")},
        {"a NUL in text", document(R"("k": {"string": "a\u0000b"})")},
        {"a kind the store does not hold", document(R"("k": {"boolean": true})")},
        {"null", document(R"("k": null)")},
        {"an array value", document(R"("k": {"number": [1]})")},
        {"an untagged number", document(R"("k": 1)")},
        {"a fraction", document(R"("k": {"number": 7.0})")},
        {"a number above 32 bits", document(R"("k": {"number": 2147483648})")},
        {"a number below 32 bits", document(R"("k": {"number": -2147483649})")},
        {"two tags", document(R"("k": {"number": 1, "string": "1"})")},
        {"no tag", document(R"("k": {})")},
        {"the same key twice", document(R"("k": {"number": 1}, "k": {"number": 2})")},
        {"65 levels deep", deepDocument(64)},
    };
}

std::vector<std::string> asideFiles(const std::string &folder, const char *app) {
    std::vector<std::string> names;
    // Matches the whole name: eight digits, a T, six digits and a Z. The optional "-" and number
    // at the end lets two files with the same time stamp both count.
    std::regex pattern(std::string(app) + R"(\.json\.corrupt-\d{8}T\d{6}Z(-\d+)?)");
    for (const auto &name : namesIn(folder))
        if (std::regex_match(name, pattern)) names.push_back(name);
    return names;
}

TEST_F(Store, ABadRecordReadsAsNothingAndTheNextSetKeepsItAside) {
    int i = 0;
    for (const auto &c : badRecords()) {
        std::string app = "bad." + std::to_string(i++);
        plant(CurrentUser, app.c_str(), c.bytes);
        EXPECT_EQ(copy("k", CurrentUser, app.c_str()).get(), nullptr) << c.name;
        EXPECT_FALSE(sync(CurrentUser, app.c_str())) << c.name;

        set("fresh", num(5), CurrentUser, app.c_str());
        EXPECT_TRUE(sync(CurrentUser, app.c_str())) << c.name;
        EXPECT_EQ(numberIn(copy("fresh", CurrentUser, app.c_str())), 5) << c.name;
        // Nothing is taken over from the damaged record, even in rows such as the one with
        // trailing bytes, where the entry for "k" is itself well formed.
        EXPECT_EQ(copy("k", CurrentUser, app.c_str()).get(), nullptr) << c.name;
        std::vector<std::string> aside = asideFiles(folder(CurrentUser), app.c_str());
        // Stops the test when the count is wrong, as the next line reads the first name.
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_EQ(readFile(folder(CurrentUser) + "/" + aside[0]), c.bytes) << c.name;
    }
}

TEST_F(Store, TwoBadRecordsInARowAreKeptUnderTwoNames) {
    plant(AnyUser, kApp, "first");
    set("k", num(1), AnyUser);
    // The set before this line left a good record, and this damages it again. The second file kept
    // aside must not take the place of the first.
    writeFile(record(AnyUser), "second");
    set("k", num(2), AnyUser);
    EXPECT_EQ(numberIn(copy("k", AnyUser)), 2);
    std::vector<std::string> aside = asideFiles(folder(AnyUser), kApp);
    ASSERT_EQ(aside.size(), 2u);
    std::set<std::string> kept;
    // Collected by content in a set, since which name holds which bytes does not matter. Had the
    // second overwritten the first, one of the two texts would be missing.
    for (const auto &name : aside) kept.insert(*readFile(folder(AnyUser) + "/" + name));
    EXPECT_EQ(kept, (std::set<std::string>{"first", "second"}));
}

TEST_F(Store, SomethingOtherThanAFileInTheRecordsPlaceIsNotARecord) {
    set("made", num(0));
    ASSERT_EQ(unlink(record(CurrentUser).c_str()), 0);
    ASSERT_EQ(mkfifo(record(CurrentUser).c_str(), 0600), 0);
    // A reader must not wait for a writer on the FIFO: bounded in a child.
    EXPECT_EQ(runInChild([] { return copy("made").get() == nullptr && !sync() ? 0 : 1; }, false, 10s),
              0);
    set("k", num(1));
    EXPECT_EQ(numberIn(copy("k")), 1);
    // The FIFO itself was moved aside like a damaged file, and a regular record took its place.
    EXPECT_EQ(asideFiles(folder(CurrentUser), kApp).size(), 1u);
}

TEST_F(Store, TheNextSetRemovesTemporaryFilesOfAKilledWriter) {
    set("k", num(1));
    // The shape of a temporary file: a dot, the record's name, ".tmp-" and six characters.
    const std::string stale = "." + std::string(kApp) + ".json.tmp-AbC123";
    // Near misses that must stay: the first has five characters at the end instead of six, the
    // second belongs to another application's record.
    const std::string notOurs[] = {"." + std::string(kApp) + ".json.tmp-AbC12",
                                   ".org.example.other.json.tmp-AbC123"};
    writeFile(folder(CurrentUser) + "/" + stale, "{\"version\": 1, \"val");
    for (const auto &name : notOurs) writeFile(folder(CurrentUser) + "/" + name, "x");
    set("k", num(2));
    std::set<std::string> names = namesIn(folder(CurrentUser));
    EXPECT_EQ(names.count(stale), 0u);
    for (const auto &name : notOurs) EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(numberIn(copy("k")), 2);
}

// More names than one read of the folder returns, the stale ones among the
// others: every stale one goes, wherever it comes, and nothing else does.
TEST_F(Store, TheNextSetRemovesTheTemporariesOfAFolderOfManyFiles) {
    set("k", num(1));
    const std::string stalePrefix = "." + std::string(kApp) + ".json.tmp-";
    // Taken before files are added, so it starts with the record and its lock file, which have to
    // survive as well.
    std::set<std::string> kept = namesIn(folder(CurrentUser));
    for (int i = 0; i < 400; ++i) {
        char suffix[16];
        // The letter and five padded digits make the six characters a temporary name ends in: 42
        // gives A00042.
        std::snprintf(suffix, sizeof suffix, "A%05d", i);
        writeFile(folder(CurrentUser) + "/" + stalePrefix + suffix, "{\"version\": 1, \"val");
        const std::string other = "someone-else's-file-" + std::to_string(i);
        writeFile(folder(CurrentUser) + "/" + other, "x");
        kept.insert(other);
    }
    set("k", num(2));
    // Exact equality checks both directions: the 400 stale files are gone and the 400 others are
    // all still there.
    EXPECT_EQ(namesIn(folder(CurrentUser)), kept);
    EXPECT_EQ(numberIn(copy("k")), 2);
}

// --- the record lock ---------------------------------------------------------

// Whether a byte arrives on `fd` within `timeout`.
bool byteWithin(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    // poll gives 0 when the time runs out and -1 on an error, and both count as no byte. A closed
    // pipe can make it return 1, but the read then gives 0 and the answer is still false.
    if (poll(&p, 1, int(timeout.count())) != 1) return false;
    char byte;
    return read(fd, &byte, 1) == 1;
}

TEST_F(Store, TheRecordLockIsReentrantAndKeepsOtherProcessesOut) {
    Owned app = str(kApp);
    // Taken twice on purpose: the single unlock further down must leave the record locked.
    ASSERT_TRUE(preferencesLockRecord(app, CurrentUser, CurrentHost));
    ASSERT_TRUE(preferencesLockRecord(app, CurrentUser, CurrentHost));
    set("k", num(1));  // does not wait for its own lock
    EXPECT_EQ(numberIn(copy("k")), 1);
    preferencesUnlockRecord(app, CurrentUser, CurrentHost);  // still held once

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Forked while the parent holds the lock. The child gets a copy of the parent's memory, so the
    // store must not take the parent's hold for the child's own.
    Child other([&] {
        Owned childApp = str(kApp);
        // Waits here until the parent's last unlock. The byte goes into the pipe only after that,
        // which is how the parent sees when the child got in.
        bool locked = preferencesLockRecord(childApp, CurrentUser, CurrentHost);
        (void)!write(pipeFds[1], "L", 1);
        // The parent's last write, made before it let go, is there to read.
        bool seen = numberIn(copy("k")) == 2;
        set("k", num(3));
        preferencesUnlockRecord(childApp, CurrentUser, CurrentHost);
        return locked && seen ? 0 : 1;
    });
    EXPECT_FALSE(byteWithin(pipeFds[0], 300ms)) << "the child took a lock the parent holds";
    set("k", num(2));
    // The second unlock for two locks, and so the one that lets the child in. The 2 was stored
    // just before it, and the child checks that it sees it.
    preferencesUnlockRecord(app, CurrentUser, CurrentHost);
    EXPECT_TRUE(byteWithin(pipeFds[0], 10s)) << "the child never got the lock";
    EXPECT_EQ(other.waitFor(10s), 0);
    // The child set 3 after it had seen the parent's 2, so the order of the two writes is certain.
    EXPECT_EQ(numberIn(copy("k")), 3);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(Store, TheRecordLockKeepsOtherThreadsOutUntilTheLastUnlock) {
    Owned app = str(kApp);
    ASSERT_TRUE(preferencesLockRecord(app, AnyUser, CurrentHost));
    ASSERT_TRUE(preferencesLockRecord(app, AnyUser, CurrentHost));
    // Tells the main thread that the other one is running, so the wait that follows is not spent
    // on starting it.
    std::promise<void> go;
    auto other = std::async(std::launch::async, [&] {
        go.set_value();
        Owned threadApp = str(kApp);
        bool locked = preferencesLockRecord(threadApp, AnyUser, CurrentHost);
        set("k", num(2), AnyUser);
        preferencesUnlockRecord(threadApp, AnyUser, CurrentHost);
        return locked;
    });
    go.get_future().wait();
    EXPECT_EQ(other.wait_for(200ms), std::future_status::timeout);
    preferencesUnlockRecord(app, AnyUser, CurrentHost);
    // One of the two holds is still in place, so the thread must go on waiting.
    EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout);
    set("k", num(1), AnyUser);
    preferencesUnlockRecord(app, AnyUser, CurrentHost);
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(other.get());
    // The main thread stored 1 before its last unlock and the other thread stored 2 after getting
    // the lock, so 1 here would mean it had not waited.
    EXPECT_EQ(numberIn(copy("k", AnyUser)), 2);
}

TEST_F(Store, ALockHolderThatDiesBlocksNoOne) {
    ASSERT_EQ(runInChild([] {
                  preferencesLockRecord(str(kApp), CurrentUser, CurrentHost);
                  set("k", num(1));
                  // SIGKILL cannot be caught, so no code of the child runs to give the lock back.
                  // The -1 expected below is the result for a child that did not exit by itself.
                  raise(SIGKILL);
                  return 0;
              }),
              -1);
    // The limit of 10 seconds turns a lock left behind by the dead process into a failure instead
    // of a test that hangs.
    EXPECT_EQ(runInChild([] {
                  bool locked = preferencesLockRecord(str(kApp), CurrentUser, CurrentHost);
                  set("k", num(2));
                  preferencesUnlockRecord(str(kApp), CurrentUser, CurrentHost);
                  return locked ? 0 : 1;
              }, false, 10s),
              0);
    EXPECT_EQ(numberIn(copy("k")), 2);
}

}  // namespace
