/* SPDX-License-Identifier: MIT */
// Reading the command's arguments: strict conversions with one-line messages.
#ifndef HIDPREFS_TOOLS_PARSE_H
#define HIDPREFS_TOOLS_PARSE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setting_rules.h"

namespace hidcli {

// A whole decimal integer in the signed 32-bit range ("+5" and "-5" too).
std::optional<int32_t> parseInt32(std::string_view text);
// A whole decimal integer within the range of the setting's `rule`.
std::optional<int32_t> parseWhole(std::string_view text, const hidrules::SettingRule &rule);
// One of the switch words: on/off, true/false, yes/no or 1/0.
std::optional<bool> parseSwitch(std::string_view text);
// A level: a whole decimal integer within the range of `rule`, or a switch
// word (on/off, true/false, yes/no) for 1 or 0.
std::optional<int32_t> parseLevel(std::string_view text, const hidrules::SettingRule &rule);

// "-128..127", or "the 32-bit range" for the whole of it.
std::string rangeText(const hidrules::SettingRule &rule);
// A number of seconds as strtod reads it: negative values, "nan" and "inf"
// pass through unchanged, since the library takes any time it is given.
std::optional<double> parseSeconds(std::string_view text);

// The names HIDPREFS_EVENT_SYSTEM and --backend take.
const std::vector<std::string> &backendNames();

}  // namespace hidcli

#endif
