// SPDX-License-Identifier: MIT
// The module folder is found from where the platform library was loaded
// (dladdr of one of its own functions), so that a build tree and an installed
// tree each open their own modules and nothing in the environment can make a
// process load code from elsewhere.
#include "backends/session_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <mutex>

namespace hidbackend {
namespace {

constexpr char kShippedSubfolder[] = "hidprefs-1";
constexpr char kModuleSubfolder[] = "sessions";

struct Loaded {
    const HIDSessionModule *module = nullptr;
    std::string why;
};

std::mutex loadMutex;

// What brings the module `file` ("gsettings.so"): its Debian package, and
// the build option that builds it.
std::string whereFrom(const std::string &file) {
    std::string name = file.substr(0, file.rfind(".so"));
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "(Debian package libhidprefs1-session-" + name +
           "; in a build, cmake -DHIDPREFS_SESSION_" + upper + "=ON with its libraries installed)";
}

// Whether `module` is a table of this interface, with the members the
// platform calls; the reason otherwise.
bool acceptable(const HIDSessionModule *module, std::string &why) {
    if (!module) {
        why = "its entry point gave no module";
        return false;
    }
    if (module->version != HIDPREFS_SESSION_MODULE_VERSION ||
        module->size < sizeof(HIDSessionModule)) {
        why = "it was built for another version of hidprefs";
        return false;
    }
    if (!module->sessions || !module->open || !module->close || !module->holds ||
        !module->apply || !module->read) {
        why = "it lacks members every module has";
        return false;
    }
    if ((module->begin == nullptr) != (module->end == nullptr)) {
        why = "it begins operations it does not end, or the other way round";
        return false;
    }
    return true;
}

Loaded load(const std::string &file) {
    Loaded loaded;
    std::string folder = sessionModuleFolder();
    if (folder.empty()) {
        loaded.why = "the platform library's own folder could not be found";
        return loaded;
    }
    std::string path = folder + "/" + file;
    if (access(path.c_str(), F_OK) != 0) {
        loaded.why = "its module " + path + " is not installed " + whereFrom(file);
        return loaded;
    }
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = dlerror();
        loaded.why =
            "its module " + path + " could not be opened: " + (error ? error : "no reason given");
        return loaded;
    }
    auto entry =
        reinterpret_cast<HIDSessionModuleEntry>(dlsym(handle, HIDPREFS_SESSION_MODULE_ENTRY));
    if (!entry) {
        loaded.why = "its module " + path + " has no entry point " + HIDPREFS_SESSION_MODULE_ENTRY;
        dlclose(handle);
        return loaded;
    }
    const HIDSessionModule *module = entry();
    std::string reason;
    if (!acceptable(module, reason)) {
        loaded.why = "its module " + path + " cannot be used: " + reason;
        dlclose(handle);
        return loaded;
    }
    // Kept open: the module's table and everything it loaded stay in use.
    loaded.module = module;
    return loaded;
}

}  // namespace

std::string shippedFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&shippedFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::string library = info.dli_fname;
    size_t slash = library.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : library.substr(0, slash);
    return folder + "/" + kShippedSubfolder;
}

std::string sessionModuleFolder() {
    std::string shipped = shippedFolder();
    return shipped.empty() ? shipped : shipped + "/" + kModuleSubfolder;
}

const HIDSessionModule *loadSessionModule(const std::string &file, std::string *why) {
    static std::map<std::string, Loaded> cache;
    std::lock_guard lock(loadMutex);
    auto found = cache.find(file);
    if (found == cache.end()) found = cache.emplace(file, load(file)).first;
    if (!found->second.module && why) *why = found->second.why;
    return found->second.module;
}

}  // namespace hidbackend
