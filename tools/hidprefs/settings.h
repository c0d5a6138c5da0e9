/* SPDX-License-Identifier: MIT */
// The settings the command knows, by the names of their subcommands, and
// what the event system holds of each.
//
// A reading is a JSON object from setting name to value: levels and modes as
// numbers, switches as booleans, the double-click time as a number (a time
// that is not finite prints as null). What the event system has never been
// given reads as the value it starts with: the trackpad's and the typing
// filter's properties as 0 (off), the button mode as 2, the enclosure lock
// as off, the double-click time as 0.5 s.
#ifndef HIDPREFS_TOOLS_SETTINGS_H
#define HIDPREFS_TOOLS_SETTINGS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"
#include "setting_rules.h"

namespace hidcli {

// How the setting's value is written: settings share the rules of
// setting_rules.h with the platform.
using Kind = hidrules::ValueKind;

struct Setting {
    const char *name;  // also the subcommand's
    Kind kind;
    std::string summary;
    // For levels told by on/off properties: the highest level they tell
    // (a level above reads as it, one below 0 as 0); 0 when held as sent.
    int steps;
    // What its value may be.
    const hidrules::SettingRule *rule;
};

// Every setting, in the order they are shown.
const std::vector<Setting> &settings();
const Setting *findSetting(std::string_view name);

// What each setting is when the event system has never been given it.
Json initialValue(const Setting &setting);

// The value `text` (as typed on the command line) stands for; nothing when
// it does not fit the setting's kind.
std::optional<Json> valueFromText(const Setting &setting, std::string_view text);
// The value a profile's JSON `given` stands for; nothing, with `problem`
// said, when it does not fit.
std::optional<Json> valueFromJson(const Setting &setting, const Json &given, std::string &problem);

// The value the event system holds after `wanted` was sent: levels beyond
// what the properties say read as the nearest level they do say.
Json heldAfter(const Setting &setting, const Json &wanted);
// Whether two values of the setting are the same (times bit for bit, NaN as NaN).
bool sameValue(const Setting &setting, const Json &a, const Json &b);

// "2 (clicking, dragging)", "on", "0.5 s", for people.
std::string valueText(const Setting &setting, const Json &value);

// Reads every setting from the event system into `reading` (those of `only`
// when it names any); false, with `why` said, when the event system cannot be
// reached or describe itself, or refuses what a setting read needs. With
// `described`, the event system's description of itself too.
bool readSettings(Json &reading, std::string &why, const std::vector<const Setting *> &only = {},
                  Json *described = nullptr);

}  // namespace hidcli

#endif
