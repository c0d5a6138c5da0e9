// SPDX-License-Identifier: MIT
#include "parse.h"
#include "validators.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "backends/session_table.h"

namespace hidcli {
namespace {

// strtoll and strtod skip leading blanks; a value typed with them is a
// mistake worth reporting rather than guessing at.
bool startsClean(std::string_view text) {
    return !text.empty() && text.front() != ' ' && text.front() != '\t' && text.front() != '\n';
}

struct Integer {
    bool isInteger = false;  // the whole text is a decimal integer
    bool inRange = false;    // ... within [low, high]
    long long value = 0;
};

// Keeps "not a number" apart from "too large", so that the message can say which: "3x" leaves
// isInteger false, while "3000000000" with 32-bit bounds sets isInteger but not inRange.
Integer readInteger(std::string_view text, long long low, long long high) {
    Integer result;
    if (!startsClean(text)) return result;
    std::string copy(text);
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    long long value = std::strtoll(copy.c_str(), &end, 10);
    // end still at the start means no digits were read; end short of the terminator means
    // something follows them.
    if (end == copy.c_str() || *end != '\0') return result;
    result.isInteger = true;
    result.inRange = errno != ERANGE && value >= low && value <= high;
    result.value = value;
    return result;
}

constexpr long long kInt32Min = std::numeric_limits<int32_t>::min();
constexpr long long kInt32Max = std::numeric_limits<int32_t>::max();

std::string inQuotes(const std::string &text) { return "\"" + text + "\""; }

std::string integerProblem(const std::string &what, const std::string &text, long long low,
                           long long high, const std::string &range) {
    Integer read = readInteger(text, low, high);
    // An empty string is how a CLI11 validator accepts a value; any other text becomes the error
    // shown.
    if (read.inRange) return {};
    return what + " " + inQuotes(text) + (read.isInteger ? " is out of " + range : " is not an integer");
}

}  // namespace

std::optional<int32_t> parseInt32(std::string_view text) {
    Integer read = readInteger(text, kInt32Min, kInt32Max);
    if (!read.inRange) return std::nullopt;
    return static_cast<int32_t>(read.value);
}

std::optional<int32_t> parseWhole(std::string_view text, const hidrules::SettingRule &rule) {
    Integer read = readInteger(text, rule.lowest, rule.highest);
    if (!read.inRange) return std::nullopt;
    return static_cast<int32_t>(read.value);
}

std::optional<bool> parseSwitch(std::string_view text) {
    for (const char *on : hidrules::kOnWords)
        if (text == on) return true;
    for (const char *off : hidrules::kOffWords)
        if (text == off) return false;
    return std::nullopt;
}

std::optional<int32_t> parseLevel(std::string_view text, const hidrules::SettingRule &rule) {
    if (std::optional<int32_t> level = parseWhole(text, rule)) return level;
    if (std::optional<bool> on = parseSwitch(text)) return *on ? 1 : 0;
    return std::nullopt;
}

std::string rangeText(const hidrules::SettingRule &rule) {
    if (rule.lowest == kInt32Min && rule.highest == kInt32Max) return "the 32-bit range";
    return std::to_string(rule.lowest) + ".." + std::to_string(rule.highest);
}

std::optional<double> parseSeconds(std::string_view text) {
    if (!startsClean(text)) return std::nullopt;
    std::string copy(text);
    char *end = nullptr;
    // An overflow gives +-HUGE_VAL, which is passed on like a typed "inf".
    double value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || *end != '\0') return std::nullopt;
    return value;
}

CLI::Validator int32Value(const std::string &what) {
    return CLI::Validator(
        [what](std::string &text) {
            return integerProblem(what, text, kInt32Min, kInt32Max, "the 32-bit range");
        },
        "", "");
}

CLI::Validator levelValue(const std::string &what, const hidrules::SettingRule &rule) {
    return CLI::Validator(
        [what, &rule](std::string &text) -> std::string {
            if (parseLevel(text, rule)) return {};
            std::string problem =
                integerProblem(what, text, rule.lowest, rule.highest, rangeText(rule));
            if (readInteger(text, rule.lowest, rule.highest).isInteger) return problem;
            return problem + " (nor on or off)";
        },
        "", "");
}

CLI::Validator wholeValue(const std::string &what, const hidrules::SettingRule &rule) {
    return CLI::Validator(
        [what, &rule](std::string &text) {
            return integerProblem(what, text, rule.lowest, rule.highest, rangeText(rule));
        },
        "", "");
}

CLI::Validator switchValue(const std::string &what) {
    return CLI::Validator(
        [what](std::string &text) -> std::string {
            if (parseSwitch(text)) return {};
            return what + " " + inQuotes(text) + " is neither on nor off (nor true/false, yes/no, 1/0)";
        },
        "", "");
}

CLI::Validator secondsValue() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            std::optional<double> seconds = parseSeconds(text);
            if (!seconds) return "double-click time " + inQuotes(text) + " is not a number of seconds";
            // Milliseconds typed for seconds are the likely slip: no session
            // takes a time this long.
            if (std::isfinite(*seconds) && *seconds > hidrules::kLongestClickTime) {
                char hint[64];
                std::snprintf(hint, sizeof hint, "%g", *seconds / 1000.0);
                return "double-click time " + inQuotes(text) + " s is longer than any session takes (" +
                       std::to_string(int(hidrules::kLongestClickTime)) + " s at most): did you mean " + hint +
                       "?";
            }
            return {};
        },
        "", "");
}

const std::vector<std::string> &backendNames() {
    static const std::vector<std::string> names(std::begin(hidbackend::kBackendNames),
                                                std::end(hidbackend::kBackendNames));
    return names;
}

CLI::Validator backendValue() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            // Collects the names while searching, so that a miss can list them all in the order of
            // backendNames.
            std::string list;
            for (const auto &name : backendNames()) {
                if (text == name) return {};
                list += (list.empty() ? "" : ", ") + name;
            }
            return "unknown backend " + inQuotes(text) + " (backends: " + list + ")";
        },
        "", "");
}

}  // namespace hidcli
