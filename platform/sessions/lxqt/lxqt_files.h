/* SPDX-License-Identifier: MIT */
// LXQt's configuration files, through Qt's QSettings in its INI format, the
// way the desktop's programs read and write them.
#ifndef HIDPREFS_SESSIONS_LXQT_FILES_H
#define HIDPREFS_SESSIONS_LXQT_FILES_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lxqt_map.h"

namespace lxqt {

// ${XDG_CONFIG_HOME:-$HOME/.config}/lxqt
std::string configFolder();
// session.conf (or the name LXQT_SESSION_CONFIG gives, as LXQt's session
// does), lxqt.conf.
std::string fileName(File file);
std::string filePath(File file);

// The QSettings key of a row: [Touchpad] <device, percent-encoded as
// lxqt-config-input names its groups>/<key> for a device's setting,
// <group>/<key> for the others.
std::string settingKey(const Row &row, const std::string &deviceName = {});

// Writes each key's integer and reads it back from the file anew; the
// reason when a key could not be written or does not read back.
std::optional<std::string> writeIntegers(File file,
                                         const std::vector<std::pair<std::string, int>> &values);

// The key's integer as the file holds it now.
std::optional<int> readInteger(File file, const std::string &key);

// The devices session.conf has touchpad settings for, as lxqt-config-input
// names their groups.
std::vector<std::string> touchpadGroups();

}  // namespace lxqt

#endif
