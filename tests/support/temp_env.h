/* SPDX-License-Identifier: MIT */
// Temporary folders, environment overrides and child processes for tests that
// work on real files.
#ifndef HIDPREFS_TESTS_TEMP_ENV_H
#define HIDPREFS_TESTS_TEMP_ENV_H

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace hidtest {

// The unprivileged user (and group) that children drop to: root ignores file
// permissions, so permission tests run their code as this user.
constexpr uid_t kNobody = 65534;

// Whether the tests run as root. Only root can act as a second user; anyone
// else is an ordinary user already, and runs a permission test's code as
// itself: pass this as a Child's `asNobody` for "as an ordinary user".
bool runningAsRoot();

// The user a permission test's code runs as: kNobody under root, else the caller.
uid_t ordinaryUser();

// Why a test that needs a second user skips when the suite runs as anyone but root.
constexpr const char *kNeedsSecondUser = "needs a second user, and only root can act as one";

// A fresh folder under $TMPDIR (else /tmp), mode 0755 so that a child running
// as kNobody can reach what the test opens up to it. Removed, with everything
// in it, when this goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string operator/(std::string_view name) const;

private:
    std::string path_;
};

// Sets an environment variable (or, with nullptr, removes it) while it lives;
// puts the earlier state back after.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ScopedEnv(const char *name, const std::string &value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A forked child running `fn`; fn's result is its exit status (an exception
// gives 126). With `asNobody` a child of root first drops to uid and gid
// kNobody with no supplementary groups, and exits 125 when it cannot; a child
// of an ordinary user stays that user, for whom file modes hold alike. The
// child ends with _exit(): no test framework code runs in it after fn.
class Child {
public:
    explicit Child(const std::function<int()> &fn, bool asNobody = false);
    // Kills and reaps the child if it still runs.
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    // The exit status once the child has ended within `timeout`; nothing while
    // it still runs after that; -1 when it died of a signal or never started.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs `fn` in a Child and waits up to `timeout`: its exit status, -1 when it
// died of a signal or never started, -2 when it ran out of time (it is then
// killed).
int runInChild(const std::function<int()> &fn, bool asNobody = false,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace hidtest

#endif
