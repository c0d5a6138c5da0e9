// Naming the record's file and preparing its folder.
#include "store/location.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <hidprefs/platform/preferences.h>

#include "durable/folder.h"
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
std::string readHostId() {
    int fd = open(kMachineIdFile, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        char text[256];
        ssize_t n;
        do n = read(fd, text, sizeof text); while (n < 0 && errno == EINTR);
        close(fd);
        if (n > 0) {
            std::string_view id = trimmed(std::string_view(text, size_t(n)));
            if (isApplicationName(id)) return std::string(id);
        }
    }
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) {
        std::string_view id = trimmed(name);
        if (isApplicationName(id)) return std::string(id);
    }
    return {};
}

// Read once per process: the machine does not change under a running
// program, and its records must not move between two calls of one.
const std::string &hostId() {
    static const std::string id = readHostId();
    return id;
}

bool isAbsolute(const char *path) { return path && path[0] == '/'; }

// ${XDG_CONFIG_HOME:-$HOME/.config}; a relative XDG_CONFIG_HOME is ignored.
std::string configHome() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(xdg)) return xdg;
    const char *home = std::getenv("HOME");
    if (isAbsolute(home)) return std::string(home) + "/.config";
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        isAbsolute(found->pw_dir))
        return std::string(found->pw_dir) + "/.config";
    return {};
}

// The machine-wide root; empty when the environment names a relative one.
std::string machineRoot() {
    const char *dir = std::getenv("HIDPREFS_MACHINE_DIR");
    if (!dir || !*dir) return kMachineRoot;
    if (!durable::isAbsoluteFolder(dir, "HIDPREFS_MACHINE_DIR", "machine-wide preference folder"))
        return {};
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

std::optional<Location> locate(PropertyValueRef application, PropertyValueRef user,
                               PropertyValueRef host) {
    if (pv::kindOf(application) != PropertyKindString || !isScope(host, CurrentHost))
        return std::nullopt;
    Scope scope;
    if (isScope(user, AnyUser)) scope = Scope::AnyUser;
    else if (isScope(user, CurrentUser)) scope = Scope::CurrentUser;
    else return std::nullopt;
    std::string_view name = pv::stringView(application);
    if (!isApplicationName(name)) return std::nullopt;
    std::string base, root;
    if (scope == Scope::AnyUser) {
        base = root = machineRoot();
    } else {
        base = configHome();
        root = base + '/' + kStoreFolder;
    }
    if (base.empty()) return std::nullopt;
    const std::string &host_id = hostId();
    if (host_id.empty()) return std::nullopt;
    std::string folder = root + '/' + host_id;
    return Location{scope, std::move(base), std::move(root), std::move(folder), std::string(name)};
}

durable::Descriptor openRecordFolder(const Location &where, bool forWriting) {
    durable::Descriptor top, root;
    durable::FolderRules rules;
    if (where.scope == Scope::AnyUser) {
        rules = machineFolder(forWriting);
        root = durable::openFolder(where.root, rules);
    } else {
        rules = userFolder(forWriting);
        if (forWriting) durable::makeParents(where.base, 0700);
        durable::FolderRules config = rules;
        config.followLink = true;
        top = durable::openFolder(where.base, config);
        if (!top) return top;
        root = durable::openSubfolder(top.get(), where.base, kStoreFolder, rules);
    }
    if (!root) return root;
    return durable::openSubfolder(root.get(), where.root, hostId(), rules);
}

bool recordFoldersTrusted(const Location &where, uid_t me) {
    struct stat st;
    auto trusted = [&](std::string path, durable::Owner owner, int flags) {
        // A trailing slash would make the look follow a link in the folder's place.
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return fstatat(AT_FDCWD, path.c_str(), &st, flags) == 0 &&
               durable::distrustOf(st, owner, me).empty();
    };
    if (where.scope == Scope::AnyUser)
        return trusted(where.root, durable::Owner::RootOrCaller, AT_SYMLINK_NOFOLLOW) &&
               trusted(where.folder, durable::Owner::RootOrCaller, AT_SYMLINK_NOFOLLOW);
    // The configuration folder may be a link, to a folder of the user's.
    return trusted(where.base, durable::Owner::Caller, 0) &&
           trusted(where.root, durable::Owner::Caller, AT_SYMLINK_NOFOLLOW) &&
           trusted(where.folder, durable::Owner::Caller, AT_SYMLINK_NOFOLLOW);
}

}  // namespace store
