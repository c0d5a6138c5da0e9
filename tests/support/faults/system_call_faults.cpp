// SPDX-License-Identifier: MIT
// A library to preload (LD_PRELOAD) into a program whose file system calls a
// test wants to fail or to record. It stands in for the C library's
// functions of the store's write path and passes each call on, except:
//
//   HIDPREFS_FAULT_CALL=<family> HIDPREFS_FAULT_AT=<n> HIDPREFS_FAULT_ERRNO=<e>
//       the n-th call (from 1) of that family fails with errno e, without
//       being made;
//   HIDPREFS_FAULT_LOG=<file>
//       each call is written to the file as it returns, one line each:
//         call <family>                      every call, counted in order
//         fault <family>                     the call failed here
//         create <ino> <path>                openat/open made a file
//         mkdir <path>
//         write <ino> <bytes as hex>         what was written, appended
//         fsync <ino>                        a file's data flushed
//         fsyncdir <path>                    a folder's entries flushed
//         rename <from> <to> <flags>         renameat2's flags (0 for rename)
//         unlink <path>
//         link <from> <to>
//       with every path absolute, as the kernel names it.
//
// The families: open, openat, read, fstat, fsync, rename, mkdir, flock,
// write (each with its 64-bit and *at forms).
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The values index both kFamilyNames and counts, so the names below must keep this order.
// kFamilies stays last, as the size of both.
enum Family { Open, OpenAt, Read, Fstat, Fsync, Rename, Mkdir, Flock, Write, kFamilies };
constexpr const char *kFamilyNames[kFamilies] = {"open",   "openat", "read", "fstat", "fsync",
                                                  "rename", "mkdir",  "flock", "write"};

struct Settings {
    // Matches no family, so nothing fails when the variable is unset or names an unknown family.
    int family = -1;
    long at = 0;
    int error = 0;
    int logFd = -1;
};

Settings &settings() {
    // Read once, at the first intercepted call that needs it. Such a call can come before this
    // library's own constructors have run, which a local static allows for. Later changes to the
    // environment have no effect.
    static Settings set = [] {
        Settings s;
        const char *call = std::getenv("HIDPREFS_FAULT_CALL");
        for (int f = 0; call && f < kFamilies; ++f)
            if (std::strcmp(call, kFamilyNames[f]) == 0) s.family = f;
        if (const char *at = std::getenv("HIDPREFS_FAULT_AT")) s.at = std::atol(at);
        if (const char *error = std::getenv("HIDPREFS_FAULT_ERRNO")) s.error = std::atoi(error);
        // A raw system call, because openat() here is this library's own and would come back into
        // settings() while it is still being set up. O_APPEND lets several processes add to one
        // log, and O_CLOEXEC keeps the descriptor from a program started by exec, which opens the
        // log for itself.
        if (const char *log = std::getenv("HIDPREFS_FAULT_LOG"))
            s.logFd = int(syscall(SYS_openat, AT_FDCWD, log,
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        return s;
    }();
    return set;
}

std::atomic<long> counts[kFamilies];
// Per thread, so that a call being passed on in one thread does not hide the calls of another.
thread_local bool inside = false;  // the library's own calls are not counted

// Sends the line in a single raw write, which goes past write() below and so is neither counted
// nor logged. It can change errno, so callers save errno around it.
void logLine(const std::string &line) {
    int fd = settings().logFd;
    if (fd >= 0) syscall(SYS_write, fd, line.data(), line.size());
}

// Whether this call is the one to fail (errno then set).
bool failing(Family family) {
    if (inside) return false;
    Settings &s = settings();
    // fetch_add returns the old count, so the first call gets n = 1. With HIDPREFS_FAULT_AT=3 the
    // third call fails and the fourth is made again.
    long n = counts[family].fetch_add(1) + 1;
    // Written before the call is made: an fsync that really fails leaves "call fsync" with no
    // "fsync <ino>" after it.
    if (s.logFd >= 0) logLine(std::string("call ") + kFamilyNames[family] + "\n");
    if (s.family == family && n == s.at) {
        if (s.logFd >= 0) logLine(std::string("fault ") + kFamilyNames[family] + "\n");
        // Set last, since writing the log lines may have changed errno.
        errno = s.error;
        return true;
    }
    return false;
}

bool logging() { return !inside && settings().logFd >= 0; }

// The kernel's link for the descriptor gives the absolute path. "?" stands in when it cannot be
// read, so the log line keeps its fields.
std::string fdPath(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string("?");
}

// An absolute path ignores dirfd, as the kernel does. Otherwise "a.tmp" under a descriptor for
// /data/store becomes /data/store/a.tmp, and AT_FDCWD uses the current folder. "." and ".." in
// `path` are not resolved.
std::string atPath(int dirfd, const char *path) {
    if (path[0] == '/') return path;
    if (dirfd != AT_FDCWD) return fdPath(dirfd) + "/" + path;
    char cwd[4096];
    return std::string(syscall(SYS_getcwd, cwd, sizeof cwd) > 0 ? cwd : "?") + "/" + path;
}

// Gives 0 on failure and then leaves *folder as it was, so the caller must initialise it.
unsigned long long inodeOf(int fd, bool *folder = nullptr) {
    struct stat st {};
    if (syscall(SYS_fstat, fd, &st) != 0) return 0;
    if (folder) *folder = S_ISDIR(st.st_mode);
    return (unsigned long long)st.st_ino;
}

// Also false when the path cannot be looked up at all; openedAt logs a creation only if the open
// then succeeds.
bool exists(int dirfd, const char *path) {
    struct stat st {};
    return syscall(SYS_newfstatat, dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

template <typename F>
F next(const char *name) {
    // RTLD_NEXT searches the libraries after this one, so it does not find the function of the
    // same name defined here. F must be that function's exact type, as nothing checks the cast.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// While one lives, calls from this thread that come back into the library are passed on uncounted
// and unlogged. Do not nest them: the inner destructor would clear the flag for the outer one too.
struct Inside {
    Inside() { inside = true; }
    ~Inside() { inside = false; }
};

// `family` picks the signature and the counter, `name` the symbol to pass on to, so open and
// open64 share one count.
int openedAt(int dirfd, const char *path, int flags, mode_t mode, Family family,
             const char *name) {
    if (failing(family)) return -1;
    bool created = false;
    // Must be asked before the open, after which the file exists either way.
    if (logging() && (flags & O_CREAT)) created = !exists(dirfd, path);
    int fd;
    {
        // The block ends the guard before the logging below; logging() is false while it lives.
        Inside self;
        fd = family == Open ? next<int (*)(const char *, int, ...)>(name)(path, flags, mode)
                            : next<int (*)(int, const char *, int, ...)>(name)(dirfd, path, flags,
                                                                               mode);
    }
    if (fd >= 0 && created && logging()) {
        // Logging makes system calls of its own, so the caller gets back the errno that the real
        // call left.
        int error = errno;
        logLine("create " + std::to_string(inodeOf(fd)) + " " + atPath(dirfd, path) + "\n");
        errno = error;
    }
    return fd;
}

mode_t modeArgument(int flags, va_list args) {
    // Reading an argument that was not passed is undefined, so the mode is taken only when the
    // flags call for one. O_TMPFILE consists of several bits, one shared with O_DIRECTORY, hence
    // the comparison with the whole value.
    bool given = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return given ? mode_t(va_arg(args, int)) : 0;
}

std::string hex(const void *bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    const auto *b = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < size; ++i) {
        // High half first: the byte 0x2f becomes "2f".
        text += kDigits[b[i] >> 4];
        text += kDigits[b[i] & 15];
    }
    return text;
}

int renamed(int from, const char *oldpath, int to, const char *newpath, unsigned flags) {
    if (failing(Rename)) return -1;
    std::string a, b;
    // The paths are worked out before the move, since moving a folder can change the path of the
    // descriptor or current folder they start from.
    if (logging()) {
        a = atPath(from, oldpath);
        b = atPath(to, newpath);
    }
    int result;
    {
        Inside self;
        // All three rename forms end in this one system call, with flags 0 where the caller has
        // none to give.
        result = int(syscall(SYS_renameat2, from, oldpath, to, newpath, flags));
    }
    if (result == 0 && logging()) {
        int error = errno;
        logLine("rename " + a + " " + b + " " + std::to_string(flags) + "\n");
        errno = error;
    }
    return result;
}

}  // namespace

#define EXPORTED __attribute__((visibility("default")))

extern "C" {

EXPORTED int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openedAt(AT_FDCWD, path, flags, mode, Open, "open");
}

EXPORTED int open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openedAt(AT_FDCWD, path, flags, mode, Open, "open64");
}

EXPORTED int openat(int dirfd, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openedAt(dirfd, path, flags, mode, OpenAt, "openat");
}

EXPORTED int openat64(int dirfd, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openedAt(dirfd, path, flags, mode, OpenAt, "openat64");
}

// What open() and openat() become where the compiler checks their flags.
EXPORTED int __open_2(const char *path, int flags) {
    // This form carries no mode, so 0 is passed, and the call counts in the same family as open().
    return openedAt(AT_FDCWD, path, flags, 0, Open, "open");
}

EXPORTED int __openat_2(int dirfd, const char *path, int flags) {
    return openedAt(dirfd, path, flags, 0, OpenAt, "openat");
}

EXPORTED ssize_t read(int fd, void *buffer, size_t size) {
    if (failing(Read)) return -1;
    // Lives until the return, so it covers the whole real call.
    Inside self;
    return next<ssize_t (*)(int, void *, size_t)>("read")(fd, buffer, size);
}

EXPORTED ssize_t write(int fd, const void *bytes, size_t size) {
    if (failing(Write)) return -1;
    ssize_t n;
    {
        Inside self;
        n = next<ssize_t (*)(int, const void *, size_t)>("write")(fd, bytes, size);
    }
    // Logs n bytes and not `size`, since a write may be short: if 3 bytes of "hello" are taken,
    // the line ends in 68656c. Descriptors 0 to 2 get no such line, though writes to them still
    // count in the family and can be the one that fails.
    if (n > 0 && logging() && fd > 2) {
        int error = errno;
        logLine("write " + std::to_string(inodeOf(fd)) + " " + hex(bytes, size_t(n)) + "\n");
        errno = error;
    }
    return n;
}

EXPORTED int fstat(int fd, struct stat *st) {
    // The system call is made directly, so no guard is needed. The result goes to the caller and
    // only the "call" line to the log.
    if (failing(Fstat)) return -1;
    return int(syscall(SYS_fstat, fd, st));
}

EXPORTED int fstat64(int fd, struct stat64 *st) {
    if (failing(Fstat)) return -1;
    return int(syscall(SYS_fstat, fd, st));
}

EXPORTED int fsync(int fd) {
    if (failing(Fsync)) return -1;
    int result;
    {
        Inside self;
        result = int(syscall(SYS_fsync, fd));
    }
    if (result == 0 && logging()) {
        int error = errno;
        bool folder = false;
        unsigned long long inode = inodeOf(fd, &folder);
        // A file goes by its inode, which stays the same across a rename, so the line can be
        // matched with its "create" and "write" lines. A folder goes by its path, as in the
        // "mkdir" lines.
        logLine(folder ? "fsyncdir " + fdPath(fd) + "\n" : "fsync " + std::to_string(inode) + "\n");
        errno = error;
    }
    return result;
}

EXPORTED int rename(const char *from, const char *to) { return renamed(AT_FDCWD, from, AT_FDCWD, to, 0); }

EXPORTED int renameat(int fromFd, const char *from, int toFd, const char *to) {
    return renamed(fromFd, from, toFd, to, 0);
}

EXPORTED int renameat2(int fromFd, const char *from, int toFd, const char *to, unsigned flags) {
    return renamed(fromFd, from, toFd, to, flags);
}

EXPORTED int mkdirat(int dirfd, const char *path, mode_t mode) {
    if (failing(Mkdir)) return -1;
    int result = int(syscall(SYS_mkdirat, dirfd, path, mode));
    if (result == 0 && logging()) {
        int error = errno;
        logLine("mkdir " + atPath(dirfd, path) + "\n");
        errno = error;
    }
    return result;
}

// The counting is done in mkdirat, so it must not be done here as well.
EXPORTED int mkdir(const char *path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }

EXPORTED int flock(int fd, int operation) {
    // When this call is the one to fail, the lock is neither taken nor released.
    if (failing(Flock)) return -1;
    return int(syscall(SYS_flock, fd, operation));
}

EXPORTED int unlinkat(int dirfd, const char *path, int flags) {
    // There is no family for unlinking, so it is never counted or made to fail, only logged when
    // it succeeds.
    std::string name = logging() ? atPath(dirfd, path) : std::string();
    int result = int(syscall(SYS_unlinkat, dirfd, path, flags));
    if (result == 0 && logging()) {
        int error = errno;
        logLine("unlink " + name + "\n");
        errno = error;
    }
    return result;
}

EXPORTED int linkat(int fromFd, const char *from, int toFd, const char *to, int flags) {
    // As with unlinkat, only logged. Both paths are taken beforehand, and built only when there is
    // a log to write.
    std::string a = logging() ? atPath(fromFd, from) : std::string();
    std::string b = logging() ? atPath(toFd, to) : std::string();
    int result = int(syscall(SYS_linkat, fromFd, from, toFd, to, flags));
    if (result == 0 && logging()) {
        int error = errno;
        logLine("link " + a + " " + b + "\n");
        errno = error;
    }
    return result;
}

}  // extern "C"
