// SPDX-License-Identifier: MIT
// The state folder and file of the local event system, kept as one of the
// platform's durable files (durable/).
//
// Everything is done relative to a descriptor of the checked folder, so that
// once the folder has passed its checks nobody can swap a path component
// under us. Readers never lock: the file is only ever replaced whole by a
// rename, so a reader sees either the old or the new state.
#include "backends/local_store.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "durable/file.h"
#include "durable/folder.h"
#include "durable/lock.h"
#include "durable/say.h"

namespace hidbackend::local {
namespace {

using durable::errorText;
using durable::sayOnce;

constexpr char kStateName[] = "event-system.json";
constexpr char kLockName[] = "event-system.lock";
constexpr char kFolderVariable[] = "HIDPREFS_EVENT_SYSTEM_DIR";

const durable::FolderRules kFolderRules{"event-system folder", durable::Owner::Caller, 0700};

durable::File stateFile(int folder, const std::string &folderPath) {
    return durable::File{folder,          folderPath,       kStateName, "event-system state",
                         "damaged",       kMaxStateFileSize, 0600};
}

// Temporary files of writers of an earlier version, which named them
// "event-system.json.tmp-<pid>-<n>".
bool isFormerTemporary(std::string_view name) {
    constexpr std::string_view prefix = "event-system.json.tmp-";
    if (name.substr(0, prefix.size()) != prefix) return false;
    name.remove_prefix(prefix.size());
    size_t dash = name.find('-');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) &&
           digits(name.substr(dash + 1));
}

// Why `path` could not be opened: for a folder that is there but closed to
// us, whose it is, since that is what the caller must deal with.
std::string whyNot(const std::string &path, int error) {
    struct stat st {};
    if (error != EACCES || lstat(path.c_str(), &st) != 0 || st.st_uid == geteuid())
        return errorText(error);
    std::string owner = "user " + std::to_string(st.st_uid);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        owner += std::string(" (") + found->pw_name + ")";
    return "it belongs to " + owner + " and is closed to you";
}

// Opens and checks the state folder, creating it when absent; empty (said)
// when it is refused or cannot be used.
durable::Descriptor openFolder(std::string *pathOut = nullptr) {
    std::string path = stateFolder();
    if (pathOut) *pathOut = path;
    const char *named = std::getenv(kFolderVariable);
    if (named && *named && !durable::isAbsoluteFolder(path, kFolderVariable, kFolderRules.what))
        return durable::Descriptor();
    durable::Descriptor folder = durable::openFolder(path, kFolderRules);
    if (folder) return folder;
    int error = errno;
    if (error != EPERM)  // a refusal was said already
        sayOnce("cannot use the event-system folder " + path + ": " +
                (error == ENOTDIR ? std::string("it is not a folder") : whyNot(path, error)));
    // The shared temporary folder is anyone's to take first: whoever made
    // that name before us decides what happens, so say how to get out of it.
    if (!named || !*named) {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] != '/')
            sayOnce("XDG_RUNTIME_DIR is not set, so the event-system state goes to " +
                    path + ": set XDG_RUNTIME_DIR to your runtime folder, or " +
                    kFolderVariable + " to a folder of your own");
    }
    errno = error;
    return folder;
}

// Reads the state file; `failure` says why when it cannot be read. Memory
// running out while it is parsed is no damage: it cannot be read now.
durable::ReadState readFile(const durable::File &file, State &state, std::string &failure) {
    state = State();
    durable::ReadBuffer bytes;
    durable::ReadState read = durable::readFile(file, bytes);
    if (read == durable::ReadState::Unreadable) failure = errorText(errno);
    bool outOfMemory = false;
    if (read == durable::ReadState::Read && !parseState(bytes.view(), state, &outOfMemory)) {
        read = outOfMemory ? durable::ReadState::Unreadable : durable::ReadState::Damaged;
        if (outOfMemory) failure = errorText(ENOMEM);
    }
    return read;
}

// Threads of one process take turns before they contend for the file lock.
std::mutex updateMutex;

// The last bytes read and the state they hold. A one-shot read of a few
// settings makes several calls, each of which reads the file (so that each
// sees the latest replace); only bytes that differ from the last are parsed.
struct LastRead {
    std::mutex mutex;
    std::string bytes;
    std::shared_ptr<const State> state;
};

LastRead &lastRead() {
    static LastRead last;
    return last;
}

// The state `bytes` hold: the default one when they are not a state file;
// nullptr when memory ran out reading them.
std::shared_ptr<const State> parsed(std::string_view bytes) {
    LastRead &last = lastRead();
    {
        std::lock_guard hold(last.mutex);
        if (last.state && last.bytes == bytes) return last.state;
    }
    auto state = std::make_shared<State>();
    bool outOfMemory = false;
    if (!parseState(bytes, *state, &outOfMemory)) return outOfMemory ? nullptr : state;
    std::lock_guard hold(last.mutex);
    last.bytes.assign(bytes);
    last.state = state;
    return state;
}

}  // namespace

std::string stateFolder() {
    std::string path;
    const char *dir = std::getenv(kFolderVariable);
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir)
        path = dir;
    else if (runtime && runtime[0] == '/')  // a relative runtime folder is no runtime folder
        path = std::string(runtime) + "/hidprefs";
    else
        path = "/tmp/hidprefs-" + std::to_string(geteuid());
    // A trailing slash would make the open follow a symbolic link.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool stateFolderUsable() { return bool(openFolder()); }

HIDStatus readState(std::shared_ptr<const State> &state, std::string *path) {
    std::string folderPath;
    durable::Descriptor folder = openFolder(&folderPath);
    if (path) *path = folderPath + "/" + kStateName;
    if (!folder) return HID_STATUS_ERROR;
    durable::File file = stateFile(folder.get(), folderPath);
    durable::ReadBuffer bytes;
    durable::ReadState read = durable::readFile(file, bytes);
    if (read == durable::ReadState::Unreadable) {
        sayOnce("cannot read the event-system state " + file.path() + ": " +
                errorText(errno));
        return HID_STATUS_ERROR;
    }
    state = read == durable::ReadState::Read ? parsed(bytes.view())
                                             : std::make_shared<const State>();
    if (!state) {
        sayOnce("cannot read the event-system state " + file.path() + ": " +
                errorText(ENOMEM));
        return HID_STATUS_ERROR;
    }
    return HID_STATUS_SUCCESS;
}

HIDStatus readState(State &state, std::string *path) {
    std::shared_ptr<const State> current;
    HIDStatus status = readState(current, path);
    state = current ? *current : State();
    return status;
}

HIDStatus updateState(const std::function<HIDStatus(State &)> &change) {
    std::lock_guard threads(updateMutex);
    std::string folderPath;
    durable::Descriptor folder = openFolder(&folderPath);
    if (!folder) return HID_STATUS_ERROR;
    durable::File file = stateFile(folder.get(), folderPath);
    durable::FileLock lock(folder.get(), kLockName);
    if (!lock.held()) {
        sayOnce("cannot lock the event-system state " + file.path() + ": " +
                errorText(errno) + "; the change is not made");
        return HID_STATUS_ERROR;
    }
    durable::removeStaleTemporaries(file, isFormerTemporary);
    State state;
    std::string failure;
    durable::ReadState read = readFile(file, state, failure);
    if (read == durable::ReadState::Unreadable) {
        sayOnce("cannot read the event-system state " + file.path() + ": " + failure +
                "; the change is not made");
        return HID_STATUS_ERROR;
    }
    HIDStatus status = change(state);
    if (status != HID_STATUS_SUCCESS) return status;
    std::string bytes;
    if (!serializeState(state, bytes)) {
        durable::sayTooLarge(file);
        return HID_STATUS_ERROR;
    }
    durable::Replaced replaced =
        durable::replaceFile(file, bytes, read == durable::ReadState::Damaged, failure);
    if (replaced == durable::Replaced::Failed)
        sayOnce("cannot write the event-system state " + file.path() + ": " + failure +
                "; the change is not made");
    return replaced == durable::Replaced::Done ? HID_STATUS_SUCCESS : HID_STATUS_ERROR;
}

}  // namespace hidbackend::local
