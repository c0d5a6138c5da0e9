// SPDX-License-Identifier: MIT
#include "xsettings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace xdevices {
namespace {

using namespace std::chrono_literals;

// xsettingsd reads its file again on SIGHUP and publishes what changed; a
// manager that has not done so in this time is taken not to.
constexpr auto kPublishWait = 3s;

std::string fileText(const std::string &path, bool &read) {
    std::ifstream in(path);
    read = static_cast<bool>(in);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// NUL-separated entries of a /proc file (cmdline, environ).
std::vector<std::string> procEntries(pid_t pid, const char *what) {
    bool read = false;
    std::string text = fileText("/proc/" + std::to_string(pid) + "/" + what, read);
    std::vector<std::string> entries;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        entries.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

// The process of the client that made `window`, as the X server knows it.
std::optional<pid_t> windowProcess(Display *x, Window window) {
    int event = 0, error = 0;
    if (!XResQueryExtension(x, &event, &error)) return std::nullopt;
    XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue *values = nullptr;
    if (XResQueryClientIds(x, 1, &wanted, &count, &values) != Success) return std::nullopt;
    std::optional<pid_t> pid;
    for (long i = 0; i < count && !pid; ++i) {
        pid_t found = XResGetClientPid(&values[i]);
        if (found > 0) pid = found;
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

bool exists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Where the running xsettingsd reads its settings, by its command line and
// its own environment, in the order it looks. It reads the same file again
// on SIGHUP, so a system-wide one stays what it reads.
struct ConfigFiles {
    std::string reads;  // empty when none exists
    std::string user;   // the user's own file, when it reads that
};

ConfigFiles configFiles(pid_t pid) {
    std::vector<std::string> argv = procEntries(pid, "cmdline");
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string &arg = argv[i];
        std::string named;
        if ((arg == "-c" || arg == "--config") && i + 1 < argv.size()) named = argv[i + 1];
        if (arg.rfind("--config=", 0) == 0) named = arg.substr(9);
        if (arg.rfind("-c", 0) == 0 && arg.size() > 2 && arg[1] == 'c') named = arg.substr(2);
        if (!named.empty()) return {named, named};
    }
    std::map<std::string, std::string> env;
    for (const std::string &entry : procEntries(pid, "environ")) {
        size_t equals = entry.find('=');
        if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    std::string home = env["HOME"];
    std::string config = env["XDG_CONFIG_HOME"].empty() ? home + "/.config" : env["XDG_CONFIG_HOME"];
    for (const std::string &user : {home + "/.xsettingsd", config + "/xsettingsd/xsettingsd.conf"})
        if (exists(user)) return {user, user};
    std::string dirs = env["XDG_CONFIG_DIRS"].empty() ? "/etc" : env["XDG_CONFIG_DIRS"];
    std::istringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        std::string system = dir + "/xsettingsd/xsettingsd.conf";
        if (!dir.empty() && exists(system)) return {system, {}};
    }
    return {{}, home + "/.xsettingsd"};
}

// The file with the line of `name` set to `value` (added when it has none),
// the rest of it as it was.
std::string withSetting(const std::string &text, std::string_view name, int32_t value) {
    std::string line = std::string(name) + " " + std::to_string(value);
    std::string out;
    bool placed = false;
    std::istringstream in(text);
    std::string each;
    while (std::getline(in, each)) {
        size_t start = each.find_first_not_of(" \t");
        bool same = start != std::string::npos && each.compare(start, name.size(), name) == 0 &&
                    (each.size() == start + name.size() ||
                     each[start + name.size()] == ' ' || each[start + name.size()] == '\t');
        if (same) {
            if (placed) continue;
            each = line;
            placed = true;
        }
        out += each + "\n";
    }
    if (!placed) out += line + "\n";
    return out;
}

// Replaces the file whole: a temporary file beside it, flushed, renamed over it.
std::optional<std::string> replaceFile(const std::string &path, const std::string &text) {
    std::string temporary = path + ".hidprefs-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) fchmod(fd, info.st_mode & 07777);
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   fsync(fd) == 0;
    int saved = errno;
    written = close(fd) == 0 && written;
    if (!written || rename(name.data(), path.c_str()) != 0) {
        if (written) saved = errno;
        unlink(name.data());
        return std::string(std::strerror(saved));
    }
    return std::nullopt;
}

}  // namespace

std::optional<int32_t> blockInteger(std::string_view block, std::string_view name) {
    // Byte order, three bytes unused, the serial, the count of settings;
    // then each: type, unused, name length, name padded to 4, serial, value
    // (an integer; a string as its length and padded bytes; a colour as 8).
    if (block.size() < 12) return std::nullopt;
    bool msbFirst = block[0] == MSBFirst;
    auto number = [&](size_t at, size_t width) -> uint32_t {
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value = value << 8 | static_cast<uint8_t>(block[at + (msbFirst ? i : width - 1 - i)]);
        return value;
    };
    auto padded = [](size_t length) { return (length + 3) & ~size_t(3); };
    uint32_t count = number(8, 4);
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 4 > block.size()) return std::nullopt;
        uint8_t type = static_cast<uint8_t>(block[at]);
        size_t length = number(at + 2, 2);
        if (at + 4 + padded(length) + 4 > block.size()) return std::nullopt;
        std::string_view key = block.substr(at + 4, length);
        at += 4 + padded(length) + 4;
        if (type == 0) {
            if (at + 4 > block.size()) return std::nullopt;
            if (key == name) return static_cast<int32_t>(number(at, 4));
            at += 4;
        } else if (type == 1) {
            if (at + 4 > block.size()) return std::nullopt;
            at += 4 + padded(number(at, 4));
        } else if (type == 2) {
            at += 8;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<int32_t> publishedInteger(XDisplay &display, unsigned long owner,
                                        std::string_view name) {
    if (display.lost() || owner == None) return std::nullopt;
    Display *x = display.get();
    display.clearErrors();
    Atom settings = XInternAtom(x, "_XSETTINGS_SETTINGS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<int32_t> value;
    // The manager's window may be gone by now: the trap takes the BadWindow.
    if (XGetWindowProperty(x, owner, settings, 0, 1 << 16, False, settings, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8)
        value = blockInteger(std::string_view(reinterpret_cast<char *>(data), count), name);
    if (data) XFree(data);
    if (display.takeError()) return std::nullopt;
    return value;
}

namespace {

// The xsettingsd process that owns the selection with `owner`; the reason
// in `why` when the manager is another program or cannot be told.
std::optional<pid_t> xsettingsd(XDisplay &display, unsigned long owner, std::string &why) {
    if (display.lost() || owner == None) {
        why = "no XSETTINGS manager runs";
        return std::nullopt;
    }
    display.clearErrors();
    std::optional<pid_t> pid = windowProcess(display.get(), owner);
    if (display.takeError() || !pid) {
        why = "the X server does not say which program manages XSETTINGS";
        return std::nullopt;
    }
    bool read = false;
    std::string program = fileText("/proc/" + std::to_string(*pid) + "/comm", read);
    while (!program.empty() && program.back() == '\n') program.pop_back();
    if (program != "xsettingsd") {
        why = "the XSETTINGS manager is " + (program.empty() ? "a program" : program) +
              ", which takes no settings from other programs";
        return std::nullopt;
    }
    if (configFiles(*pid).user.empty()) {
        why = "xsettingsd reads the system-wide " + configFiles(*pid).reads +
              ", not a file of the user's";
        return std::nullopt;
    }
    return pid;
}

}  // namespace

bool managerTakesSettings(XDisplay &display, unsigned long owner, std::string *why) {
    std::string reason;
    bool takes = xsettingsd(display, owner, reason).has_value();
    if (why) *why = reason;
    return takes;
}

ManagerWrite setManagerInteger(XDisplay &display, unsigned long owner, std::string_view name,
                               int32_t value) {
    using Outcome = ManagerWrite::Outcome;
    std::string why;
    std::optional<pid_t> pid = xsettingsd(display, owner, why);
    if (!pid) return {Outcome::Elsewhere, why};
    bool read = false;
    ConfigFiles files = configFiles(*pid);
    std::string path = files.user;
    std::string text = files.reads.empty() ? std::string() : fileText(files.reads, read);
    if (!files.reads.empty() && !read)
        return {Outcome::Refused, "xsettingsd's file " + files.reads + " cannot be read"};
    if (std::optional<std::string> error = replaceFile(path, withSetting(text, name, value)))
        return {Outcome::Refused, "xsettingsd's file " + path + " cannot be written: " + *error};
    if (kill(*pid, SIGHUP) != 0)
        return {Outcome::Refused, "xsettingsd (process " + std::to_string(*pid) +
                                      ") cannot be told to read " + path + " again: " +
                                      std::strerror(errno)};
    auto deadline = std::chrono::steady_clock::now() + kPublishWait;
    std::optional<int32_t> published = publishedInteger(display, owner, name);
    while (published != value && std::chrono::steady_clock::now() < deadline &&
           !display.lost()) {
        std::this_thread::sleep_for(10ms);
        published = publishedInteger(display, owner, name);
    }
    if (published == value) return {Outcome::Published, {}};
    return {Outcome::Refused, "xsettingsd publishes " +
                                  (published ? std::to_string(*published) : std::string("nothing")) +
                                  " after " + path + " was given " + std::to_string(value)};
}

}  // namespace xdevices
