// SPDX-License-Identifier: MIT
#include "apply_settings.h"

#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/event_system.h>

#include "kept_alone.h"

namespace hidcli {
namespace {

bool has(const Json &wanted, const char *name) { return wanted.contains(name); }

// The wanted value of a setting, else what the event system holds now.
Json pick(const Json &wanted, const Json &held, const char *name) {
    return wanted.contains(name) ? wanted[name] : held[name];
}

// What the event system answered to a send, by setting: the statuses of the
// setters that report one, and the first failure of what the others sent.
struct Answers {
    std::map<std::string, HIDStatus> refused, sendFailed;
};

// Sends what `wanted` names.
Answers send(const Json &wanted, const Json &held) {
    Answers answers;
    std::map<std::string, HIDStatus> &refused = answers.refused;
    // The setters return nothing: what the event system refused of what one
    // sent is asked of the platform right after it, for the settings it
    // carried that were asked for.
    auto noteRefusal = [&](std::initializer_list<const char *> carried) {
        HIDStatus status = hidEventSystemTakeSetFailure();
        if (status == HID_STATUS_SUCCESS) return;
        for (const char *name : carried)
            if (has(wanted, name)) answers.sendFailed[name] = status;
    };
    hidEventSystemTakeSetFailure();
    // Scroll and right click only travel with the tap level, as one property
    // set; the ones not asked for go with what is held now.
    if (has(wanted, "scroll") || has(wanted, "right-click")) {
        setTrackpadBehavior(pick(wanted, held, "tap").get<int32_t>(),
                            pick(wanted, held, "scroll").get<int32_t>(),
                            pick(wanted, held, "right-click").get<bool>() ? 1 : 0);
        noteRefusal({"tap", "scroll", "right-click"});
    } else if (has(wanted, "tap")) {
        setTrackpadTapBehavior(wanted["tap"].get<int32_t>());
        noteRefusal({"tap"});
    }
    if (has(wanted, "typing-filter")) {
        setIgnoreTrackWhileTypingBehavior(wanted["typing-filter"].get<int32_t>());
        noteRefusal({"typing-filter"});
    }
    if (has(wanted, "ignore-trackpad-with-mouse")) {
        setIgnoreTrackpadIfMousePresent(wanted["ignore-trackpad-with-mouse"].get<bool>() ? 1 : 0);
        noteRefusal({"ignore-trackpad-with-mouse"});
    }
    if (has(wanted, "double-click"))
        setDoubleClickThresholdLevel(wanted["double-click"].get<double>());
    if (has(wanted, "button-mode")) {
        HIDStatus status = QVSetMouseButtonClickBehavior(int8_t(wanted["button-mode"].get<int32_t>()));
        if (status != HID_STATUS_SUCCESS) refused["button-mode"] = status;
    }
    if (has(wanted, "enclosure-lock")) {
        HIDStatus status = setKelvorLockEnclosureState(wanted["enclosure-lock"].get<bool>() ? 1 : 0);
        if (status != HID_STATUS_SUCCESS) refused["enclosure-lock"] = status;
    }
    return answers;
}

std::string refusedLine(const Setting &setting, const std::string &asked, HIDStatus status,
                        const Json &after) {
    return "the event system refused " + asked + ": status " + std::to_string(status) +
           "; it holds " + valueText(setting, after[setting.name]);
}

}  // namespace

Table settingRows(const std::vector<const Setting *> &which, const Json &reading) {
    Table rows;
    for (const Setting *setting : which) rows.add(setting->name, valueText(*setting, reading[setting->name]));
    return rows;
}

int applySettings(const Json &wanted) {
    Json before;
    std::string why;
    if (!readSettings(before, why)) return fail(why);
    Answers answers = send(wanted, before);

    Json after, described;
    if (!readSettings(after, why, {}, &described))
        return fail("what was sent could not be read back: " + why);
    std::optional<std::string> session = sessionTitle(described);
    std::vector<const Setting *> held;
    bool allHeld = true, keptAlone = false;
    for (const auto &setting : settings()) {
        if (!wanted.contains(setting.name)) continue;
        const Json &value = wanted[setting.name];
        std::string asked = std::string(setting.name) + " " + valueText(setting, value);
        std::string holder = session && sessionHolds(described, setting)
                                 ? "the " + *session + " session holds "
                                 : "the event system holds ";
        auto refusal = answers.refused.find(setting.name);
        auto sendFailure = answers.sendFailed.find(setting.name);
        if (refusal != answers.refused.end()) {
            fail(refusedLine(setting, asked, refusal->second, after));
            allHeld = false;
        } else if (!sameValue(setting, heldAfter(setting, value), after[setting.name])) {
            fail(asked + " did not take: " + holder + valueText(setting, after[setting.name]));
            allHeld = false;
        } else if (sendFailure != answers.sendFailed.end()) {
            // It reads as asked, but the event system refused part of what
            // was sent with it (a session that could not be written, say):
            // a refusal all the same.
            fail(refusedLine(setting, asked, sendFailure->second, after));
            allHeld = false;
        } else {
            held.push_back(&setting);
            if (std::optional<std::string> line = keptAloneLine(described, setting, value)) {
                std::cerr << "hidprefs: " << *line << '\n';
                keptAlone = true;
            }
        }
    }
    settingRows(held, after).print();
    if (!allHeld) return kExitRefused;
    return keptAlone ? kExitKeptAlone : kExitOk;
}

int showSettings(const std::vector<const Setting *> &which, bool json) {
    Json reading;
    std::string why;
    if (!readSettings(reading, why, which)) return fail(why);
    if (json) {
        Json document = Json::object();
        for (const Setting *setting : which) document[setting->name] = reading[setting->name];
        printJson(document);
    } else {
        settingRows(which, reading).print();
    }
    return kExitOk;
}

}  // namespace hidcli
