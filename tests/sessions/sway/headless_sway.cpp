// SPDX-License-Identifier: MIT
#include "headless_sway.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hidtest {
namespace {

constexpr char kCommandMark[] = "Handling command '";

std::string findProgram(const char *name) {
    for (const char *dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// The pid of whoever listens on `socket`, or -1 while nobody does.
pid_t listener(const std::string &socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    pid_t pid = -1;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
            pid = credentials.pid;
    }
    close(fd);
    return pid;
}

std::string lastLine(const std::string &path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return last.empty() ? "(nothing in its log)" : last;
}

bool ended(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

HeadlessSway::~HeadlessSway() {
    stop();
}

bool HeadlessSway::start(std::string *why) {
    std::string sway = findProgram("sway");
    if (sway.empty()) {
        *why = "sway is not installed (package sway)";
        return false;
    }
    bool root = geteuid() == 0;
    std::string runuser = root ? findProgram("runuser") : std::string();
    if (root && runuser.empty()) {
        *why = "runuser is not installed (package util-linux), and sway refuses to run as root";
        return false;
    }
    // XDG_RUNTIME_DIR must be the compositor user's own, mode 0700.
    std::string runtime = dir_ / "run";
    if (mkdir(runtime.c_str(), 0700) != 0 ||
        (root && chown(runtime.c_str(), kNobody, kNobody) != 0)) {
        *why = "cannot make sway's runtime folder: " + std::string(std::strerror(errno));
        return false;
    }
    socket_ = runtime + "/sway.sock";
    std::string log = dir_ / "sway.log";
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0) {
        *why = "cannot make sway's log file: " + std::string(std::strerror(errno));
        return false;
    }

    std::vector<std::string> args;
    if (root) args = {runuser, "-u", "nobody", "--"};
    args.insert(args.end(),
                {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + runtime,
                 "XDG_RUNTIME_DIR=" + runtime, "SWAYSOCK=" + socket_, "WLR_BACKENDS=headless",
                 "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                 // -V logs each command sway handles
                 sway, "-V", "-c", "/dev/null"});
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    child_ = fork();
    if (child_ == 0) {
        // A test program that dies without its destructors (a crash, a
        // sanitizer's abort) takes sway with it: runuser passes the signal on.
        // A session of its own, as the suite's other daemons: a stopped sway
        // in a process group the kernel finds orphaned would be sent SIGCONT.
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(logFd, 1) < 0 || dup2(logFd, 2) < 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(logFd);
    if (child_ < 0) {
        *why = "fork: " + std::string(std::strerror(errno));
        return false;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        compositor_ = listener(socket_);
        if (compositor_ > 0) return true;
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            child_ = -1;
            *why = "sway ended at start: " + lastLine(log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "sway's socket took no connection within 10 s: " + lastLine(log);
    stop();
    return false;
}

bool HeadlessSway::pause() {
    return compositor_ > 0 && kill(compositor_, SIGSTOP) == 0;
}

bool HeadlessSway::resume() {
    // runuser stops itself when its child stops, and stays stopped (not
    // reaping sway, not ending) until it is continued too.
    if (child_ > 0 && child_ != compositor_) kill(child_, SIGCONT);
    return compositor_ > 0 && kill(compositor_, SIGCONT) == 0;
}

void HeadlessSway::stop() {
    if (child_ <= 0) return;
    // A stopped sway would keep its SIGTERM pending.
    resume();
    // sway itself first: runuser ends as soon as its child has, whereas a
    // signal to runuser is passed on and then followed by a 2 s grace wait.
    if (compositor_ > 0 && compositor_ != child_) {
        kill(compositor_, SIGTERM);
        if (ended(child_, std::chrono::seconds(5))) {
            child_ = compositor_ = -1;
            return;
        }
    }
    kill(child_, SIGTERM);
    if (!ended(child_, std::chrono::seconds(5))) {
        if (compositor_ > 0 && compositor_ != child_) kill(compositor_, SIGKILL);
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    child_ = -1;
    compositor_ = -1;
}

std::vector<std::string> HeadlessSway::handledCommands() const {
    std::vector<std::string> commands;
    std::ifstream in(dir_ / "sway.log");
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(kCommandMark);
        if (at == std::string::npos) continue;
        size_t begin = at + std::strlen(kCommandMark);
        size_t end = line.rfind('\'');
        if (end > begin) commands.push_back(line.substr(begin, end - begin));
    }
    return commands;
}

}  // namespace hidtest
