/* SPDX-License-Identifier: MIT */
// kcminputrc and kdeglobals through KConfig, the library KWin and the
// settings panel use for them: the same escaping of group names, the same
// lock file beside the file and the same atomic replacement, and the
// system-wide copies under $XDG_CONFIG_DIRS whose [$i] marks lock a key.
#ifndef HIDPREFS_PLATFORM_SESSIONS_KDE_KDE_FILES_H
#define HIDPREFS_PLATFORM_SESSIONS_KDE_KDE_FILES_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

class KConfig;

namespace kde {

// A nested group: {"Libinput", "Defaults", "Touchpad"}.
using GroupPath = std::vector<std::string>;

// "[Libinput][Defaults][Touchpad]", for what the module says.
std::string groupLabel(const GroupPath &group);

// One key's value: a boolean is written true/false, a number as digits.
struct Entry {
    std::string key;
    bool boolean = false;
    int value = 0;  // a boolean's 0 or 1
};

// One of the user's configuration files as it was when opened.
class ConfigFile {
public:
    // The file `name` (its user's copy over the system-wide ones), or nullptr
    // with the reason in `why` when a copy of it is there but is not a
    // regular file: KConfig would open a FIFO and wait on it for a writer
    // that may never come, so such a file is refused before it is opened.
    static std::unique_ptr<ConfigFile> open(const char *name, std::string *why);
    ~ConfigFile();
    ConfigFile(const ConfigFile &) = delete;
    ConfigFile &operator=(const ConfigFile &) = delete;

    const std::string &name() const { return name_; }
    // Where the user's copy of `name` is (or would be written).
    static std::string pathOf(const std::string &name);
    std::string path() const { return pathOf(name_); }

    bool hasKey(const GroupPath &group, const std::string &key) const;
    std::optional<bool> boolean(const GroupPath &group, const std::string &key) const;
    std::optional<int> number(const GroupPath &group, const std::string &key) const;
    // The key's value as text, nothing when it has none.
    std::optional<std::string> text(const GroupPath &group, const std::string &key) const;
    // Whether the entry reads back as `entry` says.
    bool holds(const GroupPath &group, const Entry &entry) const;
    // Locked by an [$i] mark in this file or a system-wide copy.
    bool locked(const GroupPath &group, const std::string &key) const;

    // The groups of [Libinput] that belong to one device:
    // [Libinput][<vendor>][<product>][<name>], [Libinput][Defaults] aside.
    std::vector<GroupPath> deviceGroups() const;

    void write(const GroupPath &group, const Entry &entry);
    // Makes the user's configuration folder when it is missing; false, with
    // the reason, when the file cannot be written there (the folder takes no
    // new file, or the file is there and the user may not write it). Asked before sync()
    // so that the reason is said once, in the module's words.
    bool writable(std::string *why) const;
    // Whether a write changed anything since the file was read.
    bool changed() const;
    // Writes what changed to the user's copy; false when it was not written.
    bool sync();
    // Forgets what was written and not synced (KConfig would otherwise try
    // again when it goes).
    void discard();

private:
    explicit ConfigFile(const char *name);

    std::string name_;
    std::unique_ptr<KConfig> config_;
};

}  // namespace kde

#endif
