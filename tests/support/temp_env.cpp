// SPDX-License-Identifier: MIT
#include "temp_env.h"

#include <cerrno>
#include <cstdlib>
#include <ftw.h>
#include <grp.h>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hidtest {

// Gives tests scratch folders, environment overrides and forked children, each cleaned up by its
// destructor. runInChild() shows the usual path of a Child: the constructor forks and runs the
// function, and waitFor() polls for the exit status. The status is kept once known, so a child is
// reaped once and its id is not signalled afterwards.
bool runningAsRoot() { return geteuid() == 0; }

uid_t ordinaryUser() { return runningAsRoot() ? kNobody : geteuid(); }

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/hidprefs-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // mkdtemp() makes the folder with mode 0700, which would shut kNobody out.
    chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    // FTW_DEPTH visits contents before their folder, which remove() needs to be empty. FTW_PHYS
    // does not follow symbolic links, so what they point to outside the folder stays.
    nftw(
        path_.c_str(),
        [](const char *path, const struct stat *, int, FTW *) {
            remove(path);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::operator/(std::string_view name) const {
    return path_ + '/' + std::string(name);
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    // Copied before the change, as setenv() may invalidate the pointer. A variable that was unset
    // leaves previous_ empty, unlike one set to an empty string.
    if (const char *old = std::getenv(name)) previous_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_) setenv(name_.c_str(), previous_->c_str(), 1);
    else unsetenv(name_.c_str());
}

Child::Child(const std::function<int()> &fn, bool asNobody) {
    pid_ = fork();
    if (pid_ != 0) return;
    int code = 126;
    // Groups are dropped before the user id, because setuid() takes away the right to change them.
    try {
        // An ordinary user is one already: file modes hold for it as they do
        // for nobody, and it could not become nobody anyway.
        if (asNobody && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 ||
             geteuid() != kNobody))
            code = 125;
        else
            code = fn();
    } catch (...) {
        code = 126;
    }
    _exit(code);
}

Child::~Child() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Child::waitFor(std::chrono::milliseconds timeout) {
    if (pid_ < 0) return -1;
    if (status_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        if (done < 0 && errno != EINTR) {
            status_ = -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int runInChild(const std::function<int()> &fn, bool asNobody, std::chrono::milliseconds timeout) {
    Child child(fn, asNobody);
    std::optional<int> status = child.waitFor(timeout);
    // A child that timed out still runs here; the destructor of Child kills it on return.
    return status ? *status : -2;
}

}  // namespace hidtest
