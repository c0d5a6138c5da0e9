// The state folder and file of the local event system.
//
// Everything is done relative to a descriptor of the checked folder, so that
// once the folder has passed its checks nobody can swap a path component
// under us. Readers never lock: the file is only ever replaced whole by a
// rename, so a reader sees either the old or the new state.
#include "backends/local_store.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <hidprefs/platform/console_log.h>

namespace hidbackend::local {
namespace {

constexpr char kStateName[] = "event-system.json";
constexpr char kLockName[] = "event-system.lock";

const PropertyConstantString kLineFormat = PROPERTY_CONSTANT_STRING_INIT("%s");

void say(const std::string &message) {
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kLineFormat), message.c_str());
}

// A refused folder or a state that cannot be kept is said once per process:
// every later use would only repeat the same line.
void sayOnce(const std::string &message) {
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard lock(mutex);
        if (!said.insert(message).second) return;
    }
    say(message);
}

std::string errorText(int error) { return std::strerror(error); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens and checks the state folder, creating it when absent; -1 (said)
// when it is refused.
int openFolder(std::string *pathOut = nullptr) {
    std::string path = stateFolder();
    if (pathOut) *pathOut = path;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        sayOnce("hidprefs: cannot create the event-system folder " + path + ": " +
                errorText(errno));
        return -1;
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        sayOnce("hidprefs: refusing the event-system folder " + path + ": " +
                (error == ELOOP     ? std::string("it is a symbolic link")
                 : error == ENOTDIR ? std::string("it is not a folder")
                                    : errorText(error)));
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        sayOnce("hidprefs: cannot examine the event-system folder " + path + ": " +
                errorText(errno));
        close(fd);
        return -1;
    }
    // Another user's folder, or one others may write into, could hand us a
    // state we did not write or take the one we write: keep away from it.
    if (info.st_uid != geteuid()) {
        sayOnce("hidprefs: refusing the event-system folder " + path + ": it belongs to user " +
                std::to_string(info.st_uid) + ", not to user " + std::to_string(geteuid()));
        close(fd);
        return -1;
    }
    // What matters is that nobody else can replace the state: a folder of the
    // user's that others may only read (a plain mkdir under umask 022) is fine.
    if ((info.st_mode & 022) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        sayOnce("hidprefs: refusing the event-system folder " + path +
                ": other users can write to it (mode " + mode +
                "; it must not be writable by group or others)");
        close(fd);
        return -1;
    }
    return fd;
}

enum class Read { Absent, Good, Damaged, Failed };

// Reads the state file; `failure` says why when the result is Failed.
Read readFile(int folder, State &state, std::string &failure) {
    state = State();
    Fd fd(openat(folder, kStateName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd && errno == ENOENT) return Read::Absent;
    if (!fd) {
        failure = errno == ELOOP ? "it is a symbolic link" : errorText(errno);
        return Read::Failed;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        failure = errorText(errno);
        return Read::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = "it is not a regular file";
        return Read::Failed;
    }
    if (size_t(info.st_size) > kMaxStateFileSize) return Read::Damaged;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = errorText(errno);
            return Read::Failed;
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
        if (bytes.size() > kMaxStateFileSize) return Read::Damaged;
    }
    return parseState(bytes, state) ? Read::Good : Read::Damaged;
}

bool writeAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Moves the damaged state file aside under a name of its own, never over an
// earlier one; the name it got, or "" (errno set) when it could not be kept.
std::string keepAside(int folder) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
    std::string base = std::string(kStateName) + ".damaged-" + stamp;
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (renameat2(folder, kStateName, folder, name.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EEXIST) continue;
        // A file system without no-replace renames: a second link keeps the
        // damaged file, and the replace that follows drops the first.
        if (errno == EINVAL) {
            if (linkat(folder, kStateName, folder, name.c_str(), 0) == 0) return name;
            if (errno == EEXIST) continue;
        }
        return "";
    }
    errno = EEXIST;
    return "";
}

// Writes `bytes` as the new state file: a fresh temporary file in the same
// folder, flushed, renamed over the old one, and the folder flushed, so that
// a crash leaves either the old or the new state, never a mix.
bool replaceFile(int folder, const std::string &bytes, std::string &failure) {
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = std::string(kStateName) + ".tmp-" + std::to_string(getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
        fd = openat(folder, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        failure = "cannot create a temporary file: " + errorText(errno);
        return false;
    }
    bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && renameat(folder, temporary.c_str(), folder, kStateName) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlinkat(folder, temporary.c_str(), 0);
        failure = errorText(error);
        return false;
    }
    // The rename is in place; a folder that cannot be flushed only risks it
    // on a crash.
    fsync(folder);
    return true;
}

// The folder's lock file, locked; -1 when it cannot be.
int lockFolder(int folder) {
    int fd = openat(folder, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Threads of one process take turns before they contend for the file lock.
std::mutex updateMutex;

}  // namespace

std::string stateFolder() {
    std::string path;
    const char *dir = std::getenv("HIDPREFS_EVENT_SYSTEM_DIR");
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

bool stateFolderUsable() {
    Fd folder(openFolder());
    return bool(folder);
}

HIDStatus readState(State &state, std::string *path) {
    std::string folderPath;
    Fd folder(openFolder(&folderPath));
    if (path) *path = folderPath + "/" + kStateName;
    if (!folder) return HID_STATUS_ERROR;
    std::string failure;
    if (readFile(folder.get(), state, failure) == Read::Failed) {
        sayOnce("hidprefs: cannot read the event-system state " + folderPath + "/" + kStateName +
                ": " + failure);
        return HID_STATUS_ERROR;
    }
    return HID_STATUS_SUCCESS;
}

HIDStatus updateState(const std::function<HIDStatus(State &)> &change) {
    std::lock_guard threads(updateMutex);
    std::string folderPath;
    Fd folder(openFolder(&folderPath));
    if (!folder) return HID_STATUS_ERROR;
    std::string file = folderPath + "/" + kStateName;
    Fd lock(lockFolder(folder.get()));
    if (!lock) {
        sayOnce("hidprefs: cannot lock the event-system state " + file + ": " + errorText(errno) +
            "; the change is not made");
        return HID_STATUS_ERROR;
    }
    State state;
    std::string failure;
    Read read = readFile(folder.get(), state, failure);
    if (read == Read::Failed) {
        sayOnce("hidprefs: cannot read the event-system state " + file + ": " + failure +
            "; the change is not made");
        return HID_STATUS_ERROR;
    }
    HIDStatus status = change(state);
    if (status != HID_STATUS_SUCCESS) return status;
    std::string bytes;
    if (!serializeState(state, bytes)) {
        sayOnce("hidprefs: the event-system state would exceed " + std::to_string(kMaxStateFileSize) +
            " bytes; the change is not made");
        return HID_STATUS_ERROR;
    }
    std::string aside;
    if (read == Read::Damaged) {
        aside = keepAside(folder.get());
        if (aside.empty()) {
            sayOnce("hidprefs: the event-system state " + file +
                " is damaged and cannot be moved aside (" + errorText(errno) +
                "); the change is not made");
            return HID_STATUS_ERROR;
        }
    }
    if (!replaceFile(folder.get(), bytes, failure)) {
        sayOnce("hidprefs: cannot write the event-system state " + file + ": " + failure +
            "; the change is not made");
        return HID_STATUS_ERROR;
    }
    if (!aside.empty())
        say("hidprefs: the event-system state " + file + " was damaged; it is kept as " +
            folderPath + "/" + aside + " and the state starts afresh");
    return HID_STATUS_SUCCESS;
}

}  // namespace hidbackend::local
