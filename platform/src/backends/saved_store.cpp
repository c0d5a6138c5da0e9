// SPDX-License-Identifier: MIT
// The saved settings, kept as one of the platform's durable files beside the
// user's preference records. Its name begins with a dot, which no host
// folder of the store may: the two can never meet.
#include "backends/saved_store.h"

#include <cerrno>
#include <mutex>

#include "durable/file.h"
#include "durable/folder.h"
#include "durable/lock.h"
#include "durable/say.h"
#include "store/location.h"

namespace hidbackend::saved {
namespace {

using durable::errorText;
using durable::sayOnce;

constexpr char kFolderName[] = "hidprefs";
constexpr char kFileName[] = ".saved-settings.json";
constexpr char kLockName[] = ".saved-settings.lock";

durable::FolderRules folderRules(bool forWriting) {
    return {"saved-settings folder", durable::Owner::Caller, mode_t(forWriting ? 0700 : 0)};
}

// The hidprefs folder in the configuration folder, opened once each is
// trusted (the configuration folder itself may be a link: it is the user's
// to place). Empty, errno set, when either is missing or refused.
durable::Descriptor openFolder(const std::string &base, bool forWriting) {
    if (forWriting && !durable::makeParents(base, 0700)) return durable::Descriptor();
    durable::FolderRules config = folderRules(forWriting);
    config.followLink = true;
    durable::Descriptor top = durable::openFolder(base, config);
    if (!top) return top;
    return durable::openSubfolder(top.get(), base, kFolderName, folderRules(forWriting));
}

durable::File savedFile(int folder, const std::string &folderPath) {
    return durable::File{folder, folderPath, kFileName, "saved settings", "damaged", kMaxSavedBytes,
                         0600};
}

// Reads the file; Damaged also for bytes that are not a saved-settings
// document.
durable::ReadState readInto(const durable::File &file, Saved &saved) {
    saved = Saved();
    durable::ReadBuffer bytes;
    durable::ReadState read = durable::readFile(file, bytes);
    if (read == durable::ReadState::Read && !parseSaved(bytes.view(), saved))
        read = durable::ReadState::Damaged;
    return read;
}

std::mutex updateMutex;

}  // namespace

std::string savedPath() {
    std::string base;
    store::configHome(base);
    if (base.empty()) return {};
    return base + "/" + kFolderName + "/" + kFileName;
}

HIDStatus readSaved(Saved &saved) {
    saved = Saved();
    std::string base;
    store::configHome(base);
    if (base.empty()) return HID_STATUS_SUCCESS;
    durable::Descriptor folder = openFolder(base, false);
    if (!folder) {
        // Missing: nothing saved yet. A refusal was said by the folder check.
        return errno == ENOENT ? HID_STATUS_SUCCESS : HID_STATUS_ERROR;
    }
    durable::File file = savedFile(folder.get(), base + "/" + kFolderName);
    if (readInto(file, saved) == durable::ReadState::Unreadable) {
        sayOnce("cannot read the saved settings " + file.path() + ": " +
                errorText(errno));
        return HID_STATUS_ERROR;
    }
    return HID_STATUS_SUCCESS;
}

HIDStatus updateSaved(const std::function<bool(Saved &)> &change) {
    std::lock_guard threads(updateMutex);
    std::string base;
    store::configHome(base);
    if (base.empty()) {
        sayOnce("there is no home folder, so the settings cannot be saved for the next "
                "session");
        return HID_STATUS_ERROR;
    }
    durable::Descriptor folder = openFolder(base, true);
    std::string folderPath = base + "/" + kFolderName;
    if (!folder) {
        if (errno != EPERM)  // a refusal was said already
            sayOnce("cannot use the saved-settings folder " + folderPath + ": " +
                    errorText(errno) + "; the settings are not saved for the next session");
        return HID_STATUS_ERROR;
    }
    durable::File file = savedFile(folder.get(), folderPath);
    durable::FileLock lock(folder.get(), kLockName);
    if (!lock.held()) {
        sayOnce("cannot lock the saved settings " + file.path() + ": " +
                errorText(errno) + "; the settings are not saved for the next session");
        return HID_STATUS_ERROR;
    }
    durable::removeStaleTemporaries(file);
    Saved saved;
    durable::ReadState read = readInto(file, saved);
    if (read == durable::ReadState::Unreadable) {
        sayOnce("cannot read the saved settings " + file.path() + ": " +
                errorText(errno) + "; the settings are not saved for the next session");
        return HID_STATUS_ERROR;
    }
    if (!change(saved) && read != durable::ReadState::Damaged) return HID_STATUS_SUCCESS;
    std::string failure;
    durable::Replaced replaced = durable::replaceFile(file, serializeSaved(saved),
                                                      read == durable::ReadState::Damaged, failure);
    if (replaced == durable::Replaced::Failed)
        sayOnce("cannot write the saved settings " + file.path() + ": " + failure +
                "; the settings are not saved for the next session");
    return replaced == durable::Replaced::Done ? HID_STATUS_SUCCESS : HID_STATUS_ERROR;
}

void keepProperties(const std::vector<std::pair<std::string, int32_t>> &properties) {
    if (properties.empty()) return;
    updateSaved([&](Saved &saved) {
        bool changed = false;
        for (const auto &[key, number] : properties) {
            auto found = saved.properties.find(key);
            if (found != saved.properties.end() && *found == number) continue;
            saved.properties[key] = number;
            changed = true;
        }
        return changed;
    });
}

void keepClickTime(double seconds) {
    if (!meaningfulClickTime(seconds)) return;
    updateSaved([&](Saved &saved) {
        if (saved.clickTime == seconds) return false;
        saved.clickTime = seconds;
        return true;
    });
}

}  // namespace hidbackend::saved
