#include "store/stamp_rule.h"

#include <cstdio>
#include <mutex>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <utility>
#include <vector>

namespace store {
namespace {

// The filesystems that took multigrain stamps in Linux 6.13.
constexpr long kExt4 = 0xEF53;
constexpr long kXfs = 0x58465342;
constexpr long kBtrfs = 0x9123683E;
constexpr long kTmpfs = 0x01021994;

bool kernelStampsMultigrain() {
    utsname name{};
    int major = 0, minor = 0;
    if (uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 6 || (major == 6 && minor >= 13);
}

bool filesystemStampsMultigrain(const std::string &path) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0) return false;
    long type = long(info.f_type);
    return type == kExt4 || type == kXfs || type == kBtrfs || type == kTmpfs;
}

std::mutex knownMutex;

}  // namespace

bool stampsDistinctAfterQuery(const std::string &path, dev_t device) {
    static const bool kernel = kernelStampsMultigrain();
    if (!kernel) return false;
    // A process meets one or two filesystems; what each is, is asked once.
    static auto *known = new std::vector<std::pair<dev_t, bool>>();
    {
        std::lock_guard<std::mutex> lock(knownMutex);
        for (const auto &[dev, multigrain] : *known)
            if (dev == device) return multigrain;
    }
    bool multigrain = filesystemStampsMultigrain(path);
    try {
        std::lock_guard<std::mutex> lock(knownMutex);
        known->emplace_back(device, multigrain);
    } catch (...) {
        // Out of memory: asked again next time.
    }
    return multigrain;
}

}  // namespace store
