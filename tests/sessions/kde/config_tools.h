/* SPDX-License-Identifier: MIT */
// KDE's own kreadconfig5 and kwriteconfig5 (libkf5config-bin), run as other
// programs on the files under $XDG_CONFIG_HOME.
#ifndef HIDPREFS_TESTS_KDE_CONFIG_TOOLS_H
#define HIDPREFS_TESTS_KDE_CONFIG_TOOLS_H

#include <string>
#include <vector>

namespace hidtest::kde {

// What kreadconfig5 prints for the key (without its newline), or kMissing
// when the file has no such key.
inline constexpr char kMissing[] = "(missing)";
std::string readConfig(const std::string &file, const std::vector<std::string> &groups,
                       const std::string &key);
// kwriteconfig5's exit status.
int writeConfig(const std::string &file, const std::vector<std::string> &groups,
                const std::string &key, const std::string &value);

}  // namespace hidtest::kde

#endif
