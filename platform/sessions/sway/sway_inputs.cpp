// SPDX-License-Identifier: MIT
#include "sway_inputs.h"

#include <nlohmann/json.hpp>

namespace sway {
namespace {

using nlohmann::json;

// sway's replies nest a few levels (an input's "libinput" object in the
// list of inputs); a reply nested deeper is not sway's, and is not built.
constexpr int kDeepestReply = 32;

// The reply as JSON; discarded (is_discarded()) when it is not JSON or is
// nested deeper than any reply of sway's. The JSON library's callback parser
// is told every value with its depth: a value too deep is skipped as it is
// read, so no tree is built for it, however deep it goes.
json parse(std::string_view text) {
    bool tooDeep = false;
    json parsed = json::parse(
        text,
        [&tooDeep](int depth, json::parse_event_t, json &) {
            if (depth > kDeepestReply) tooDeep = true;
            return !tooDeep;
        },
        /*allow_exceptions=*/false);
    return tooDeep ? json(json::value_t::discarded) : parsed;
}

// The pointer refers into `object`, so the parsed document must outlive it. Anything but an object
// gives nullptr, which lets callers chain lookups.
const json *member(const json &object, const char *name) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::vector<Touchpad>> parseTouchpads(std::string_view reply) {
    json inputs = parse(reply);
    if (!inputs.is_array()) return std::nullopt;
    std::vector<Touchpad> touchpads;
    for (const json &input : inputs) {
        const json *type = member(input, "type");
        // The type is checked first because get_ref throws when the value is not a string.
        if (type == nullptr || !type->is_string() ||
            type->get_ref<const std::string &>() != "touchpad")
            continue;
        Touchpad touchpad;
        if (const json *id = member(input, "identifier"); id != nullptr && id->is_string())
            touchpad.identifier = id->get<std::string>();
        if (const json *settings = member(input, "libinput");
            settings != nullptr && settings->is_object()) {
            // Only string values are kept; numbers, arrays and the like are left out of the state.
            for (auto entry = settings->begin(); entry != settings->end(); ++entry) {
                if (entry->is_string())
                    touchpad.state.emplace(entry.key(), entry->get<std::string>());
            }
        }
        touchpads.push_back(std::move(touchpad));
    }
    return touchpads;
}

std::optional<std::string> agreedWord(const std::vector<Touchpad> &touchpads,
                                      std::string_view field) {
    std::optional<std::string> agreed;
    for (const Touchpad &touchpad : touchpads) {
        auto found = touchpad.state.find(std::string(field));
        // A touchpad without the field has no vote: "enabled", missing, "enabled" agrees on
        // "enabled", while "enabled", "disabled" gives nullopt.
        if (found == touchpad.state.end()) continue;
        if (agreed && *agreed != found->second) return std::nullopt;
        agreed = found->second;
    }
    return agreed;
}

const Touchpad *firstHoldingOther(const std::vector<Touchpad> &touchpads, std::string_view field,
                                  std::string_view word) {
    for (const Touchpad &touchpad : touchpads) {
        auto found = touchpad.state.find(std::string(field));
        if (found != touchpad.state.end() && found->second != word) return &touchpad;
    }
    return nullptr;
}

Verdict commandVerdict(std::string_view reply, std::string *error) {
    json results = parse(reply);
    if (!results.is_array() || results.empty()) {
        *error = "the reply is not a list of command results";
        return Verdict::NotUnderstood;
    }
    for (const json &result : results) {
        const json *success = member(result, "success");
        if (success == nullptr || !success->is_boolean()) {
            *error = "a command result has no success";
            return Verdict::NotUnderstood;
        }
        if (success->get<bool>()) continue;
        const json *reason = member(result, "error");
        *error = reason != nullptr && reason->is_string() ? reason->get<std::string>()
                                                          : "sway gave no reason";
        return Verdict::Refused;
    }
    return Verdict::Succeeded;
}

bool isVersion(std::string_view reply) {
    json version = parse(reply);
    const json *major = member(version, "major");
    return major != nullptr && major->is_number_integer();
}

bool subscribed(std::string_view reply) {
    json answer = parse(reply);
    const json *success = member(answer, "success");
    return success != nullptr && success->is_boolean() && success->get<bool>();
}

bool isTouchpadEvent(std::string_view payload) {
    json event = parse(payload);
    const json *input = member(event, "input");
    // member() cannot take a null pointer, so the inner lookup waits for the outer one to succeed.
    const json *type = input != nullptr ? member(*input, "type") : nullptr;
    return type != nullptr && type->is_string() &&
           type->get_ref<const std::string &>() == "touchpad";
}

}  // namespace sway
