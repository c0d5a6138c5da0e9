#include "record_paths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace hidcli {
namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    size_t begin = text.find_first_not_of(space);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

// What the store takes as a folder name.
bool usableName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// /etc/machine-id, else the host name.
std::string hostId() {
    std::ifstream file("/etc/machine-id");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (auto id = trimmed(text); usableName(id)) return std::string(id);
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0)
        if (auto id = trimmed(name); usableName(id)) return std::string(id);
    return "<no host id>";
}

bool isAbsolute(const char *path) { return path && path[0] == '/'; }

// ${XDG_CONFIG_HOME:-$HOME/.config}, where only absolute folders count.
std::string configHome() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(xdg)) return xdg;
    const char *home = std::getenv("HOME");
    if (isAbsolute(home)) return std::string(home) + "/.config";
    if (const passwd *entry = getpwuid(geteuid()); entry && isAbsolute(entry->pw_dir))
        return std::string(entry->pw_dir) + "/.config";
    return "<no home folder>";
}

std::string machineRoot() {
    const char *dir = std::getenv("HIDPREFS_MACHINE_DIR");
    return dir && *dir ? dir : "/var/lib/hidprefs";
}

}  // namespace

RecordPaths recordPaths(const std::string &application) {
    std::string tail = "/" + hostId() + "/" + application + ".json";
    return {machineRoot() + tail, configHome() + "/hidprefs" + tail};
}

}  // namespace hidcli
