/* SPDX-License-Identifier: MIT */
// The touchpads sway has, as GET_INPUTS reports them.
#ifndef HIDPREFS_SESSIONS_SWAY_SWAY_INPUTS_H
#define HIDPREFS_SESSIONS_SWAY_SWAY_INPUTS_H

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sway {

struct Touchpad {
    std::string identifier;                    // "<vendor>:<product>:<name>"
    std::map<std::string, std::string> state;  // the "libinput" object's words
};

// The touchpads of a GET_INPUTS reply; nullopt when the reply is not a JSON
// array of inputs (or is nested deeper than sway's replies).
std::optional<std::vector<Touchpad>> parseTouchpads(std::string_view reply);

// The word every touchpad that reports `field` has for it; nullopt when
// none reports it (sway leaves out what a device cannot do) or they differ.
std::optional<std::string> agreedWord(const std::vector<Touchpad> &touchpads,
                                      std::string_view field);

// The first touchpad reporting `field` with another word than `word`.
const Touchpad *firstHoldingOther(const std::vector<Touchpad> &touchpads, std::string_view field,
                                  std::string_view word);

// What a RUN_COMMAND reply says: every command succeeded, one was refused
// (*error is sway's own reason), or the reply is not one sway gives (not
// JSON, nested too deep, not a list of results; *error says which).
enum class Verdict { Succeeded, Refused, NotUnderstood };
Verdict commandVerdict(std::string_view reply, std::string *error);

// Whether a GET_VERSION reply is sway's: an object with a major version.
bool isVersion(std::string_view reply);

// Whether a SUBSCRIBE reply says the subscription was taken.
bool subscribed(std::string_view reply);

// Whether an input event concerns a touchpad.
bool isTouchpadEvent(std::string_view payload);

}  // namespace sway

#endif
