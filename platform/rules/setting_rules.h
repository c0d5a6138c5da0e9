/* SPDX-License-Identifier: MIT */
// What each setting's value may be, in one table: the command checks what is
// typed and what a profile holds against it, and the platform decides from
// it what a session is given. How a session maps a value stays the session's.
#ifndef HIDPREFS_PLATFORM_RULES_SETTING_RULES_H
#define HIDPREFS_PLATFORM_RULES_SETTING_RULES_H

#include <cstdint>
#include <limits>
#include <string_view>

namespace hidrules {

enum class ValueKind {
    Level,    // a whole number; a switch word stands for 1 or 0
    Switch,   // on or off, as one of the switch words
    Seconds,  // a number of seconds
    Mode,     // a whole number in a narrow range
};

struct SettingRule {
    const char *name;
    ValueKind kind;
    // The whole numbers a Level or a Mode takes.
    long long lowest = 0, highest = 0;
};

inline constexpr long long kInt32Lowest = std::numeric_limits<int32_t>::min();
inline constexpr long long kInt32Highest = std::numeric_limits<int32_t>::max();

// The button mode is one signed byte in the event system.
inline constexpr SettingRule kSettingRules[] = {
    {"tap", ValueKind::Level, kInt32Lowest, kInt32Highest},
    {"scroll", ValueKind::Level, kInt32Lowest, kInt32Highest},
    {"right-click", ValueKind::Switch},
    {"typing-filter", ValueKind::Level, kInt32Lowest, kInt32Highest},
    {"ignore-trackpad-with-mouse", ValueKind::Switch},
    {"double-click", ValueKind::Seconds},
    {"button-mode", ValueKind::Mode, std::numeric_limits<int8_t>::min(),
     std::numeric_limits<int8_t>::max()},
    {"enclosure-lock", ValueKind::Switch},
};

// The words a switch takes, and a level for 1 or 0.
inline constexpr const char *kOnWords[] = {"on", "true", "yes", "1"};
inline constexpr const char *kOffWords[] = {"off", "false", "no", "0"};

// The longest double-click time any session keeps; the library itself takes
// any time, and a longer one stays in the local state only.
inline constexpr double kLongestClickTime = 10.0;

// The rule of the setting `name`, or nullptr.
constexpr const SettingRule *ruleFor(std::string_view name) {
    for (const SettingRule &rule : kSettingRules)
        if (name == rule.name) return &rule;
    return nullptr;
}

}  // namespace hidrules

#endif
