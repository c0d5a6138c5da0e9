// SPDX-License-Identifier: MIT
// Naming the record's file and preparing its folder.
#include "store/location.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <hidprefs/platform/preferences.h>

#include "durable/folder.h"
#include "durable/say.h"
#include "values.h"

namespace store {
namespace {

constexpr const char *kMachineRoot = "/var/lib/hidprefs";
constexpr const char *kMachineIdFile = "/etc/machine-id";
// Leaves room for ".<name>.json.corrupt-YYYYMMDDTHHMMSSZ-NNNN" within NAME_MAX.
constexpr size_t kMaxApplicationName = 200;

bool isScope(PropertyValueRef value, PropertyValueRef scope) {
    return value == scope || pv::equal(value, scope);
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    size_t begin = text.find_first_not_of(space);
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(space);
    return text.substr(begin, end - begin + 1);
}

// The machine's id, else its host name: a folder name per machine, so that a
// home folder shared between machines keeps each machine's records apart.
// The host name stands in only where the machine has no id (no file, or
// nothing in it that names a folder). An id that is there but cannot be
// read now is no reason to look elsewhere: the records would go where no
// later run looks. Then the answer is empty, and the failure said.
std::string readHostId() {
    int fd = open(kMachineIdFile, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT) {
        durable::sayOnce(std::string("cannot read ") + kMachineIdFile + ": " +
                         durable::errorText(errno) + "; no preference record can be named");
        return {};
    }
    if (fd >= 0) {
        char text[256];
        ssize_t n;
        do n = read(fd, text, sizeof text); while (n < 0 && errno == EINTR);
        int error = errno;
        close(fd);
        if (n < 0) {
            durable::sayOnce(std::string("cannot read ") + kMachineIdFile + ": " +
                             durable::errorText(error) + "; no preference record can be named");
            return {};
        }
        std::string_view id = trimmed(std::string_view(text, size_t(n)));
        if (isApplicationName(id)) return std::string(id);
    }
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) {
        std::string_view id = trimmed(name);
        if (isApplicationName(id)) return std::string(id);
    }
    return {};
}

// Kept once found: the machine does not change under a running program, and
// its records must not move between two calls of one. Not found, it is
// looked for again at the next call.
std::string hostId() {
    static std::mutex mutex;
    static std::string found;
    std::lock_guard hold(mutex);
    if (found.empty()) found = readHostId();
    return found;
}

bool isAbsolute(const char *path) { return path && path[0] == '/'; }

}  // namespace

// Sets `base` to ${XDG_CONFIG_HOME:-$HOME/.config}; a relative
// XDG_CONFIG_HOME is ignored. Empty when there is no home folder.
void configHome(std::string &base) {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(xdg)) {
        base.assign(xdg);
        return;
    }
    const char *home = std::getenv("HOME");
    if (isAbsolute(home)) {
        base.assign(home).append("/.config");
        return;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        isAbsolute(found->pw_dir))
        base.assign(found->pw_dir).append("/.config");
    else
        base.clear();
}

namespace {

// The machine-wide root; nullptr when the environment names a relative one.
const char *machineRoot() {
    const char *dir = std::getenv("HIDPREFS_MACHINE_DIR");
    if (!dir || !*dir) return kMachineRoot;
    if (!durable::isAbsoluteFolder(dir, "HIDPREFS_MACHINE_DIR", "machine-wide preference folder"))
        return nullptr;
    return dir;
}

constexpr const char *kStoreFolder = "hidprefs";

durable::FolderRules userFolder(bool forWriting) {
    return {"preference folder", durable::Owner::Caller, mode_t(forWriting ? 0700 : 0)};
}

durable::FolderRules machineFolder(bool forWriting) {
    return {"machine-wide preference folder", durable::Owner::RootOrCaller,
            mode_t(forWriting ? 0755 : 0)};
}

}  // namespace

bool isApplicationName(std::string_view name) {
    if (name.empty() || name.size() > kMaxApplicationName || name.front() == '.') return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

bool locate(PropertyValueRef application, PropertyValueRef user, PropertyValueRef host,
            Location &where) {
    if (pv::kindOf(application) != PropertyKindString || !isScope(host, CurrentHost)) return false;
    Scope scope;
    if (isScope(user, AnyUser)) scope = Scope::AnyUser;
    else if (isScope(user, CurrentUser)) scope = Scope::CurrentUser;
    else return false;
    std::string_view name = pv::stringView(application);
    // The record `where` names already, under the environment as it is now,
    // needs nothing worked out again: a program asks for one or two records
    // over and over.
    bool same = !where.filePath.empty() && where.scope == scope && where.application == name;
    if (!same && !isApplicationName(name)) return false;
    // Assigned in place: the strings keep their room from one call to the next.
    if (scope == Scope::AnyUser) {
        const char *root = machineRoot();
        if (!root) return false;
        if (same && where.base == root) return true;
        where.base.assign(root);
        where.root.assign(root);
    } else {
        thread_local std::string base;
        configHome(base);
        if (base.empty()) {
            where.filePath.clear();
            return false;
        }
        if (same && where.base == base) return true;
        where.base.assign(base);
        where.root.assign(where.base).append("/").append(kStoreFolder);
    }
    const std::string host_id = hostId();
    if (host_id.empty()) {
        where.filePath.clear();
        return false;
    }
    where.scope = scope;
    where.folder.assign(where.root).append("/").append(host_id);
    where.application.assign(name);
    where.name.assign(name).append(".json");
    where.filePath.assign(where.folder).append("/").append(where.name);
    return true;
}

durable::Descriptor openRecordFolder(const Location &where, bool forWriting) {
    durable::Descriptor top, root;
    durable::FolderRules rules;
    if (where.scope == Scope::AnyUser) {
        rules = machineFolder(forWriting);
        root = durable::openFolder(where.root, rules);
    } else {
        rules = userFolder(forWriting);
        if (forWriting && !durable::makeParents(where.base, 0700)) return top;
        durable::FolderRules config = rules;
        config.followLink = true;
        top = durable::openFolder(where.base, config);
        if (!top) return top;
        root = durable::openSubfolder(top.get(), where.base, kStoreFolder, rules);
    }
    if (!root) return root;
    // The folder is the one `where` names: the host id it was located with.
    std::string_view host = std::string_view(where.folder).substr(where.root.size() + 1);
    return durable::openSubfolder(root.get(), where.root, std::string(host), rules);
}

}  // namespace store
