// SPDX-License-Identifier: MIT
// The bus watch's shared object is looked for beside the platform library
// this process loaded, never where the environment or the current folder
// says, so that nothing outside the install can make the follower run code
// of its own.
#include "bus_watch.h"

#include <dlfcn.h>

#include <new>

#include <hidprefs/platform/event_system.h>

#include "output.h"

namespace hidcli {
namespace {

struct Loaded {
    const HIDBusWatchModule *module = nullptr;
    std::string why;
};

const HIDBusWatchModule *load(std::string &why) {
    OwnedValue folder(hidPlatformCopyShippedFolder());
    const char *text = folder ? stringGetCString(folder.get()) : nullptr;
    if (!text) {
        why = "the platform library's own folder could not be found";
        return nullptr;
    }
    std::string path = std::string(text) + "/" + HIDPREFS_BUS_WATCH_FILE;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = dlerror();
        why = "the bus watch " + path + " could not be opened: " + (error ? error : "no reason given");
        return nullptr;
    }
    auto entry = reinterpret_cast<HIDBusWatchEntry>(dlsym(handle, HIDPREFS_BUS_WATCH_ENTRY));
    const HIDBusWatchModule *module = entry ? entry() : nullptr;
    if (!module || !module->open || !module->closedFd || !module->close) {
        why = "the bus watch " + path + " is not one of this hidprefs (no " +
              HIDPREFS_BUS_WATCH_ENTRY + " table)";
        dlclose(handle);
        return nullptr;
    }
    // Kept open for the life of the process.
    return module;
}

}  // namespace

std::unique_ptr<BusWatch> BusWatch::open(std::string &why) {
    static const Loaded loaded = [] {
        Loaded made;
        made.module = load(made.why);
        return made;
    }();
    const HIDBusWatchModule *module = loaded.module;
    if (!module) {
        why = "the session bus cannot be watched (" + loaded.why + ")";
        return nullptr;
    }
    char said[512] = "";
    HIDBusWatch *watch = module->open(said, sizeof said);
    if (!watch) {
        why = std::string("no session bus (") + said + ")";
        return nullptr;
    }
    // The watch runs its thread already: it is closed when no holder for it
    // can be made.
    auto *made = new (std::nothrow) BusWatch(module, watch);
    if (!made) {
        module->close(watch);
        why = "no memory for the bus watch";
        return nullptr;
    }
    return std::unique_ptr<BusWatch>(made);
}

BusWatch::BusWatch(const HIDBusWatchModule *module, HIDBusWatch *watch)
    : module_(module), watch_(watch) {}

BusWatch::~BusWatch() { module_->close(watch_); }

int BusWatch::closedFd() const { return module_->closedFd(watch_); }

}  // namespace hidcli
