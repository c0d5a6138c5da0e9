// SPDX-License-Identifier: MIT
// The store under failing system calls and power loss, through the command.
//
// The fault table runs `hidprefs keyboard-type set` once for each call of the
// write path, at each occurrence, failing that call with each errno of
// kErrors (support/faults/ preloads the failure), and checks every outcome:
// the command either takes the type (which then reads back) or fails, and
// every entry recorded before is still there, each record byte for byte
// when the command failed.
//
// A set that took before the failing call (its record replaced and the
// folder flushed) may show as taken while the command fails: the call that
// failed was one of those that read it back.
//
// The power-loss model records the calls of one set and builds every state
// a crash could leave from them: after each prefix of the calls, with each
// folder change that no flush of its folder followed kept or lost, and each
// file's data that no flush of the file followed kept or lost. Each state is
// laid out in a folder of its own and read back with the store: it must hold
// the record as it was or as the set left it, and the set's record once the
// command has returned.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/preferences.h>

#include "spawned_program.h"
#include "temp_env.h"

namespace {

namespace fs = std::filesystem;
// Owns one reference; moves.
struct Owned {
    PropertyValueRef value = nullptr;
    Owned() = default;
    explicit Owned(PropertyValueRef v) : value(v) {}
    Owned(Owned &&other) noexcept : value(std::exchange(other.value, nullptr)) {}
    Owned &operator=(Owned &&other) noexcept {
        std::swap(value, other.value);
        return *this;
    }
    ~Owned() {
        if (value) releaseValue(value);
    }
};

const PropertyConstantString kApplication = PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboardtype");
const PropertyConstantString kKey = PROPERTY_CONSTANT_STRING_INIT("keyboardtype");

constexpr const char *kFamilies[] = {"open",   "openat", "read",  "fstat", "fsync",
                                     "rename", "mkdir",  "flock", "write"};
constexpr int kErrors[] = {EIO, ENOSPC, EDQUOT, EMFILE};

// The type the runs set, for an identity no scope holds yet.
constexpr int32_t kType = 44;
constexpr int32_t kId[] = {4, 4, 4};

std::optional<std::string> bytesOf(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folders a run's records live in: machine-wide and the user's.
struct Scratch {
    fs::path root;
    fs::path machine() const { return root / "machine"; }
    fs::path config() const { return root / "config"; }
};

// Points the store of this process at `scratch` while it lives.
struct StoreAt {
    explicit StoreAt(const Scratch &scratch)
        : machine("HIDPREFS_MACHINE_DIR", scratch.machine().string()),
          config("XDG_CONFIG_HOME", scratch.config().string()) {}
    hidtest::ScopedEnv machine, config;
};

PropertyValueRef application() { return PROPERTY_CONSTANT_STRING_REF(kApplication); }

// The keyboard type dictionary of `scope` as the store reads it now.
Owned dictionaryIn(PropertyValueRef scope) {
    return Owned(preferencesCopyValue(PROPERTY_CONSTANT_STRING_REF(kKey), application(), scope,
                                      CurrentHost));
}

std::string recordPath(PropertyValueRef scope) {
    Owned path(preferencesCopyRecordPath(application(), scope, CurrentHost));
    return path.value ? stringGetCString(path.value) : "";
}

// `before` with the runs' entry added: what a set that took leaves.
Owned withEntry(PropertyValueRef before) {
    Owned dict(before ? createMutableDictionaryCopy(0, before) : createMutableDictionary(1));
    Owned type(createNumber(kType));
    Owned identity(createString("4-4-4"));
    dictionaryAddValue(dict.value, identity.value, type.value);
    return dict;
}

bool sameValue(PropertyValueRef a, PropertyValueRef b) {
    return a == b || (a && b && valuesEqual(a, b));
}

// Runs the command with `extra` in its environment; its exit status, -1
// when it died of a signal, kHung when it had not ended after kRunBound
// (and was killed).
constexpr int kHung = 1000;
constexpr auto kRunBound = std::chrono::seconds(20);
int runCommand(const Scratch &scratch, const std::vector<std::string> &args,
               const std::vector<std::pair<std::string, std::optional<std::string>>> &extra) {
    std::vector<std::pair<std::string, std::optional<std::string>>> changes = {
        {"HIDPREFS_MACHINE_DIR", scratch.machine().string()},
        {"XDG_CONFIG_HOME", scratch.config().string()},
        // The sanitizers' runtimes need not come first: the faults library does.
        {"ASAN_OPTIONS", std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                             ":verify_asan_link_order=0"},
    };
    changes.insert(changes.end(), extra.begin(), extra.end());
    std::vector<std::string> environment = hidtest::environmentWith(changes);
    std::vector<std::string> argv = {HIDPREFS_COMMAND};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> a, e;
        for (auto &s : argv) a.push_back(s.data());
        for (auto &s : environment) e.push_back(s.data());
        a.push_back(nullptr);
        e.push_back(nullptr);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + kRunBound;
    for (;;) {
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return kHung;
        }
        usleep(200);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> setArgs() {
    return {"keyboard-type", "set", std::to_string(kType), std::to_string(kId[0]),
            std::to_string(kId[1]), std::to_string(kId[2])};
}

// The scratch folders before the set: records holding some entries, or none
// at all (not even their folders, which the set then makes), or none with
// a file in the machine-wide folder's place, so that the set goes to the
// user's record, making the configuration folder and those below it.
enum class Start { Records, Nothing, UserOnly };

void prepare(const Scratch &scratch, Start start) {
    fs::remove_all(scratch.root);
    fs::create_directories(scratch.root);
    chmod(scratch.root.c_str(), 0755);
    if (start == Start::UserOnly) std::ofstream(scratch.machine()) << "not a folder\n";
    if (start != Start::Records) return;
    fs::create_directories(scratch.machine());
    chmod(scratch.machine().c_str(), 0755);
    for (int id : {1, 2, 3})
        ASSERT_EQ(runCommand(scratch, {"keyboard-type", "set", "7", "1", "2", std::to_string(id)},
                             {}),
                  0);
    // The user's record too, holding one entry of its own.
    ASSERT_EQ(runCommand(scratch, {"keyboard-type", "set", "8", "1", "2", "3"}, {}), 0);
}

// `from` laid out again as `to`, with the modes of its folders and files.
void copyTree(const fs::path &from, const fs::path &to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
    fs::permissions(to, fs::status(from).permissions());
    for (const auto &entry : fs::recursive_directory_iterator(from))
        fs::permissions(to / fs::relative(entry.path(), from), entry.status().permissions());
}

const char *startName(Start start) {
    return start == Start::Records ? "records" : start == Start::Nothing ? "nothing" : "user only";
}

// The files a run may leave beside the records and must not.
std::vector<std::string> leftOvers(const Scratch &scratch) {
    std::vector<std::string> found;
    if (!fs::exists(scratch.root)) return found;
    for (const auto &entry : fs::recursive_directory_iterator(scratch.root)) {
        std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos || name.find(".corrupt-") != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

// How many calls of each family one unfailed set makes.
std::map<std::string, long> callCounts(const Scratch &scratch, Start start) {
    prepare(scratch, start);
    fs::path log = scratch.root.parent_path() / "calls.log";
    fs::remove(log);
    EXPECT_EQ(runCommand(scratch, setArgs(),
                         {{"LD_PRELOAD", HIDPREFS_FAULTS_LIBRARY}, {"HIDPREFS_FAULT_LOG", log.string()}}),
              0);
    std::map<std::string, long> counts;
    std::ifstream in(log);
    std::string word, family;
    while (in >> word) {
        if (word == "call" && in >> family) ++counts[family];
        std::string rest;
        std::getline(in, rest);
    }
    return counts;
}

// Whether the calls `log` recorded replaced `record` and flushed its folder
// before the call that failed.
bool replacedBeforeFault(const fs::path &log, const std::string &record) {
    std::ifstream in(log);
    std::string line;
    bool renamed = false;
    const std::string folder = fs::path(record).parent_path().string();
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        if (kind == "fault") return false;
        if (kind == "rename" && b == record) renamed = true;
        if (kind == "fsyncdir" && renamed && a == folder) return true;
    }
    return false;
}

struct Tally {
    long runs = 0;
    std::vector<std::string> bad;
    void fault(const std::string &what) { bad.push_back(what); }
};

void faultTable(const hidtest::TempDir &temp, Start start, Tally &tally) {
    Scratch scratch{fs::path(temp.path()) / "scratch"};
    const fs::path prepared = fs::path(temp.path()) / "prepared";
    prepare(Scratch{prepared}, start);
    std::map<std::string, long> counts = callCounts(scratch, start);
    for (const char *family : kFamilies) {
        for (long at = 1; at <= counts[family]; ++at) {
            for (int error : kErrors) {
                copyTree(prepared, scratch.root);
                StoreAt store(scratch);
                const std::string machinePath = recordPath(AnyUser), userPath = recordPath(CurrentUser);
                const auto machineBytes = bytesOf(machinePath), userBytes = bytesOf(userPath);
                Owned machineBefore = dictionaryIn(AnyUser), userBefore = dictionaryIn(CurrentUser);

                fs::path log = fs::path(temp.path()) / "faulted.log";
                fs::remove(log);
                int status = runCommand(scratch, setArgs(),
                                        {{"LD_PRELOAD", HIDPREFS_FAULTS_LIBRARY},
                                         {"HIDPREFS_FAULT_LOG", log.string()},
                                         {"HIDPREFS_FAULT_CALL", family},
                                         {"HIDPREFS_FAULT_AT", std::to_string(at)},
                                         {"HIDPREFS_FAULT_ERRNO", std::to_string(error)}});
                ++tally.runs;
                std::string run = std::string(startName(start)) + ": " + family + " #" +
                                  std::to_string(at) + " failing with " + strerrordesc_np(error);
                if (status != 0 && status != 1) {
                    tally.fault(run + (status == kHung ? ": it hung" : ": exit status " + std::to_string(status)));
                    continue;
                }
                // Each record is as it was, or holds exactly the new entry more.
                Owned machine = dictionaryIn(AnyUser), user = dictionaryIn(CurrentUser);
                Owned machineTaken = withEntry(machineBefore.value), userTaken = withEntry(userBefore.value);
                bool machineSame = bytesOf(machinePath) == machineBytes,
                     userSame = bytesOf(userPath) == userBytes;
                if (!machineSame && !sameValue(machine.value, machineTaken.value))
                    tally.fault(run + ": the machine-wide record lost or changed an entry");
                if (!userSame && !sameValue(user.value, userTaken.value))
                    tally.fault(run + ": this user's record lost or changed an entry");
                // The unfailed set flushes only the machine-wide record's files
                // and folders: a flush that failed fails that set.
                if (std::string(family) == "fsync" && !machineSame)
                    tally.fault(run + ": a flush failed, but the machine-wide set took");
                if (status == 1 && ((!machineSame && !replacedBeforeFault(log, machinePath)) ||
                                    (!userSame && !replacedBeforeFault(log, userPath))))
                    tally.fault(run + ": the set failed, but its record changed");
                if (status == 0) {
                    Owned type(copyKeyboardType(kId[0], kId[1], kId[2]));
                    int32_t number = 0;
                    if (!type.value || !numberGetValue(type.value, &number) || number != kType)
                        tally.fault(run + ": the command took the type, but it does not read back");
                }
                for (const auto &left : leftOvers(scratch)) tally.fault(run + ": left " + left);
            }
        }
    }
}

TEST(StoreFaults, EachFailingCallOfASetLeavesEveryRecordedEntry) {
    hidtest::TempDir temp;
    Tally tally;
    for (Start start : {Start::Records, Start::Nothing, Start::UserOnly}) faultTable(temp, start, tally);
    std::printf("fault table: %ld runs, %zu bad outcomes\n", tally.runs, tally.bad.size());
    EXPECT_GT(tally.runs, 0);
    for (size_t i = 0; i < tally.bad.size() && i < 20; ++i) ADD_FAILURE() << tally.bad[i];
}

// The local event system's state under the same faults: `hidprefs tap 2`
// changes a state that holds other settings. Its file is, after each run,
// as it was or as an unfailed run leaves it, byte for byte; as it was when
// the command failed (but where it was replaced before the failing call) or
// a flush failed.
TEST(StoreFaults, EachFailingCallOfAStateChangeLeavesTheStateWholeOrChanged) {
    hidtest::TempDir temp;
    Scratch scratch{fs::path(temp.path()) / "scratch"};
    const fs::path folder = scratch.root / "state", file = folder / "event-system.json";
    const std::vector<std::pair<std::string, std::optional<std::string>>> local = {
        {"HIDPREFS_EVENT_SYSTEM", "local"}, {"HIDPREFS_EVENT_SYSTEM_DIR", folder.string()}};
    auto with = [&](std::vector<std::pair<std::string, std::optional<std::string>>> more) {
        more.insert(more.end(), local.begin(), local.end());
        return more;
    };
    auto prepareState = [&] {
        prepare(scratch, Start::Nothing);
        fs::create_directories(folder);
        chmod(folder.c_str(), 0700);
        ASSERT_EQ(runCommand(scratch, {"tap", "1"}, local), 0);
        ASSERT_EQ(runCommand(scratch, {"button-mode", "3"}, local), 0);
        ASSERT_EQ(runCommand(scratch, {"double-click", "1.5"}, local), 0);
    };
    prepareState();
    const fs::path prepared = fs::path(temp.path()) / "prepared";
    copyTree(scratch.root, prepared);
    const std::optional<std::string> before = bytesOf(file);
    ASSERT_TRUE(before);
    fs::path log = fs::path(temp.path()) / "calls.log";
    fs::remove(log);
    ASSERT_EQ(runCommand(scratch, {"tap", "2"},
                         with({{"LD_PRELOAD", HIDPREFS_FAULTS_LIBRARY}, {"HIDPREFS_FAULT_LOG", log.string()}})),
              0);
    const std::optional<std::string> changed = bytesOf(file);
    ASSERT_NE(changed, before);
    std::map<std::string, long> counts;
    {
        std::ifstream in(log);
        std::string word, family, rest;
        while (in >> word) {
            if (word == "call" && in >> family) ++counts[family];
            std::getline(in, rest);
        }
    }

    Tally tally;
    for (const char *family : kFamilies) {
        for (long at = 1; at <= counts[family]; ++at) {
            for (int error : kErrors) {
                copyTree(prepared, scratch.root);
                fs::remove(log);
                int status = runCommand(scratch, {"tap", "2"},
                                        with({{"LD_PRELOAD", HIDPREFS_FAULTS_LIBRARY},
                                              {"HIDPREFS_FAULT_LOG", log.string()},
                                              {"HIDPREFS_FAULT_CALL", family},
                                              {"HIDPREFS_FAULT_AT", std::to_string(at)},
                                              {"HIDPREFS_FAULT_ERRNO", std::to_string(error)}}));
                ++tally.runs;
                std::string run = std::string("state: ") + family + " #" + std::to_string(at) +
                                  " failing with " + strerrordesc_np(error);
                std::optional<std::string> now = bytesOf(file);
                if (status != 0 && status != 1)
                    tally.fault(run + (status == kHung ? ": it hung" : ": exit status " + std::to_string(status)));
                else if (now != before && now != changed)
                    tally.fault(run + ": the state is neither as it was nor as the change leaves it");
                else if (status == 0 && now != changed)
                    tally.fault(run + ": the command succeeded, but the state did not change");
                else if (std::string(family) == "fsync" && now != before)
                    tally.fault(run + ": a flush failed, but the change was made");
                else if (status == 1 && now != before && !replacedBeforeFault(log, file.string()))
                    tally.fault(run + ": the change failed, but the state changed");
                for (const auto &entry : fs::directory_iterator(folder)) {
                    std::string name = entry.path().filename().string();
                    if (name.find(".tmp-") != std::string::npos || name.find(".damaged-") != std::string::npos)
                        tally.fault(run + ": left " + name);
                }
            }
        }
    }
    std::printf("state fault table: %ld runs, %zu bad outcomes\n", tally.runs, tally.bad.size());
    EXPECT_GT(tally.runs, 0);
    for (size_t i = 0; i < tally.bad.size() && i < 20; ++i) ADD_FAILURE() << tally.bad[i];
}

// --- the power-loss model ----------------------------------------------------

struct Op {
    enum Kind { Create, Mkdir, Write, Fsync, FsyncDir, Rename, Unlink, Link } kind;
    std::string path, to;  // paths as the kernel named them
    unsigned long long inode = 0;
    std::string bytes;
    unsigned flags = 0;
    bool changesFolder() const { return kind != Write && kind != Fsync && kind != FsyncDir; }
    // The folders whose flush makes this change last.
    std::vector<std::string> folders() const {
        std::vector<std::string> parents = {fs::path(kind == Link ? to : path).parent_path().string()};
        if (kind == Rename) parents.push_back(fs::path(to).parent_path().string());
        return parents;
    }
};

std::string unhex(const std::string &text) {
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<Op> readOps(const fs::path &log) {
    std::vector<Op> ops;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        Op op{};
        if (kind == "create") {
            op.kind = Op::Create;
            words >> op.inode >> op.path;
        } else if (kind == "mkdir") {
            op.kind = Op::Mkdir;
            words >> op.path;
        } else if (kind == "write") {
            op.kind = Op::Write;
            std::string hex;
            words >> op.inode >> hex;
            op.bytes = unhex(hex);
        } else if (kind == "fsync") {
            op.kind = Op::Fsync;
            words >> op.inode;
        } else if (kind == "fsyncdir") {
            op.kind = Op::FsyncDir;
            words >> op.path;
        } else if (kind == "rename") {
            op.kind = Op::Rename;
            words >> op.path >> op.to >> op.flags;
        } else if (kind == "unlink") {
            op.kind = Op::Unlink;
            words >> op.path;
        } else if (kind == "link") {
            op.kind = Op::Link;
            words >> op.path >> op.to;
        } else {
            continue;  // a call counted, not a change
        }
        ops.push_back(op);
    }
    return ops;
}

// A file system as names: each folder, and each name's file (by inode).
struct Tree {
    std::set<std::string> folders;
    std::map<std::string, unsigned long long> names;
    bool hasFolder(const std::string &path) const { return folders.count(path) != 0; }
    bool parentThere(const std::string &path) const {
        return hasFolder(fs::path(path).parent_path().string());
    }
};

void apply(const Op &op, Tree &tree) {
    switch (op.kind) {
    case Op::Create:
        if (tree.parentThere(op.path)) tree.names[op.path] = op.inode;
        break;
    case Op::Mkdir:
        if (tree.parentThere(op.path)) tree.folders.insert(op.path);
        break;
    case Op::Rename: {
        auto from = tree.names.find(op.path);
        if (from == tree.names.end() || !tree.parentThere(op.to)) break;
        if (op.flags & RENAME_EXCHANGE) {
            auto to = tree.names.find(op.to);
            if (to != tree.names.end()) std::swap(from->second, to->second);
        } else {
            unsigned long long inode = from->second;
            tree.names.erase(from);
            tree.names[op.to] = inode;
        }
        break;
    }
    case Op::Unlink:
        tree.names.erase(op.path);
        break;
    case Op::Link: {
        auto from = tree.names.find(op.path);
        if (from != tree.names.end() && tree.parentThere(op.to)) tree.names[op.to] = from->second;
        break;
    }
    default:
        break;
    }
}

struct PowerLoss {
    long states = 0;
    std::vector<std::string> bad;
};

// Every crash state of the set that `ops` recorded, from `initial` (every
// name and byte of it on the disk), each read back with the store.
void crashStates(const Scratch &scratch, PropertyValueRef scope, const Tree &initial,
                 const std::map<unsigned long long, std::string> &initialData,
                 const std::vector<Op> &ops, PropertyValueRef before, PropertyValueRef after,
                 const fs::path &stateRoot, PowerLoss &result) {
    const std::string from = scratch.root.string();
    auto moved = [&](const std::string &path) {
        return stateRoot.string() + path.substr(from.size());
    };
    for (size_t k = 0; k <= ops.size(); ++k) {
        // The folder changes before k that no flush of their folders followed.
        std::vector<size_t> loose;
        for (size_t i = 0; i < k; ++i) {
            if (!ops[i].changesFolder()) continue;
            bool flushed = true;
            for (const std::string &folder : ops[i].folders()) {
                bool found = false;
                for (size_t j = i + 1; j < k && !found; ++j)
                    found = ops[j].kind == Op::FsyncDir && ops[j].path == folder;
                flushed = flushed && found;
            }
            if (!flushed) loose.push_back(i);
        }
        // Each file's data as flushed, and as written, by k.
        std::map<unsigned long long, std::string> flushedData = initialData, writtenData = initialData;
        for (size_t i = 0; i < k; ++i) {
            if (ops[i].kind == Op::Create) writtenData[ops[i].inode].clear();
            if (ops[i].kind == Op::Create && !initialData.count(ops[i].inode)) flushedData[ops[i].inode].clear();
            if (ops[i].kind == Op::Write) writtenData[ops[i].inode] += ops[i].bytes;
            if (ops[i].kind == Op::Fsync) flushedData[ops[i].inode] = writtenData[ops[i].inode];
        }
        std::vector<unsigned long long> unflushed;
        for (const auto &[inode, data] : writtenData)
            if (flushedData[inode] != data) unflushed.push_back(inode);
        ASSERT_LE(loose.size() + unflushed.size(), 16u) << "too many states to build";

        for (unsigned long mask = 0; mask < (1ul << (loose.size() + unflushed.size())); ++mask) {
            Tree tree = initial;
            size_t next = 0;
            for (size_t i = 0; i < k; ++i) {
                if (!ops[i].changesFolder()) continue;
                bool isLoose = next < loose.size() && loose[next] == i;
                bool kept = !isLoose || (mask >> next & 1);
                if (isLoose) ++next;
                if (kept) apply(ops[i], tree);
            }
            std::map<unsigned long long, const std::string *> data;
            for (const auto &[inode, bytes] : flushedData) data[inode] = &bytes;
            for (size_t u = 0; u < unflushed.size(); ++u)
                if (mask >> (loose.size() + u) & 1) data[unflushed[u]] = &writtenData[unflushed[u]];

            fs::remove_all(stateRoot);
            fs::create_directories(stateRoot);
            chmod(stateRoot.c_str(), 0755);
            for (const std::string &folder : tree.folders) {
                if (folder.size() <= from.size()) continue;
                fs::create_directories(moved(folder));
                chmod(moved(folder).c_str(), 0755);
            }
            for (const auto &[name, inode] : tree.names) {
                std::ofstream out(moved(name), std::ios::binary);
                auto found = data.find(inode);
                if (found != data.end()) out << *found->second;
            }
            ++result.states;
            Owned now = dictionaryIn(scope);
            bool acknowledged = k == ops.size();
            bool good = acknowledged ? sameValue(now.value, after)
                                     : sameValue(now.value, before) || sameValue(now.value, after);
            if (!good)
                result.bad.push_back("after " + std::to_string(k) + " of " + std::to_string(ops.size()) +
                                     " calls, state " + std::to_string(mask) + ": " +
                                     (now.value ? "another record" : "no record"));
        }
    }
}

void powerLoss(const hidtest::TempDir &temp, Start start, PowerLoss &result) {
    Scratch scratch{fs::path(temp.path()) / "scratch"};
    prepare(scratch, start);
    Tree initial;
    std::map<unsigned long long, std::string> initialData;
    initial.folders.insert(scratch.root.string());
    for (const auto &entry : fs::recursive_directory_iterator(scratch.root)) {
        if (entry.is_directory()) {
            initial.folders.insert(entry.path().string());
        } else {
            struct stat st {};
            stat(entry.path().c_str(), &st);
            initial.names[entry.path().string()] = st.st_ino;
            initialData[st.st_ino] = bytesOf(entry.path()).value_or("");
        }
    }
    PropertyValueRef scope = start == Start::UserOnly ? CurrentUser : AnyUser;
    Owned before, after;
    {
        StoreAt store(scratch);
        before = dictionaryIn(scope);
    }
    fs::path log = fs::path(temp.path()) / "calls.log";
    fs::remove(log);
    ASSERT_EQ(runCommand(scratch, setArgs(),
                         {{"LD_PRELOAD", HIDPREFS_FAULTS_LIBRARY}, {"HIDPREFS_FAULT_LOG", log.string()}}),
              0);
    {
        StoreAt store(scratch);
        after = dictionaryIn(scope);
    }
    ASSERT_NE(after.value, nullptr) << "the set did not take in " << startName(start);
    std::vector<Op> ops = readOps(log);
    ASSERT_FALSE(ops.empty());
    Scratch state{fs::path(temp.path()) / "state"};
    StoreAt store(state);
    crashStates(scratch, scope, initial, initialData, ops, before.value, after.value, state.root, result);
}

TEST(StoreFaults, EveryCrashStateOfASetHoldsTheOldOrTheNewRecord) {
    hidtest::TempDir temp;
    PowerLoss result;
    for (Start start : {Start::Records, Start::Nothing, Start::UserOnly}) powerLoss(temp, start, result);
    std::printf("power-loss model: %ld crash states, %zu bad outcomes\n", result.states,
                result.bad.size());
    EXPECT_GT(result.states, 0);
    for (size_t i = 0; i < result.bad.size() && i < 20; ++i) ADD_FAILURE() << result.bad[i];
}

}  // namespace
