// SPDX-License-Identifier: MIT
#include "kept_alone.h"

#include <cstring>
#include <vector>

namespace hidcli {
namespace {

// One driver property (or "clickTime", "parameters") a setting's value
// becomes, with the property it only matters under.
struct Part {
    // Looked up as a key of the description's "keptLocally" object, so the spelling has to match
    // that key exactly.
    const char *property;
    const char *what;  // for people: "tap and drag"
    // Whether the value asks for this part; a part placed under this one is passed over while this
    // is false.
    bool on;
    const Part *under = nullptr;
};

// The parts of `value` for `setting`; the first of them may be under none.
std::vector<Part> partsOf(const Setting &setting, const Json &value) {
    // A value that is no integer, a boolean included, reads as level 0. The switch reading below
    // takes a boolean as it is and counts any other value except 0 as on.
    auto level = [&] { return value.is_number_integer() ? value.get<int32_t>() : 0; };
    auto on = [&] { return value.is_boolean() ? value.get<bool>() : value != Json(0); };
    std::string_view name = setting.name;
    std::vector<Part> parts;
    // The `under` pointers aim at earlier elements of this same vector, so it must not reallocate
    // while it grows. Three is the largest number of parts added below; a setting with four needs
    // a larger reserve. Returning the vector moves or elides it, which keeps the pointers valid.
    parts.reserve(3);
    if (name == "tap") {
        // Each level includes the ones below it: tap 2 gives Clicking on, Dragging on and DragLock
        // off.
        parts.push_back({"Clicking", "tap to click", level() >= 1});
        parts.push_back({"Dragging", "tap and drag", level() >= 2, &parts[0]});
        parts.push_back({"DragLock", "drag lock", level() >= 3, &parts[1]});
    } else if (name == "scroll") {
        parts.push_back({"TrackpadScroll", "two-finger scrolling", level() >= 1});
        parts.push_back({"TrackpadHorizScroll", "horizontal scrolling", level() >= 2, &parts[0]});
    } else if (name == "right-click") {
        parts.push_back({"TrackpadRightClick", "right click", on()});
    } else if (name == "typing-filter") {
        parts.push_back({"JitterNoMove", "the typing filter", on()});
    } else if (name == "ignore-trackpad-with-mouse") {
        parts.push_back({"USBMouseStopsTrackpad", "the trackpad off with a mouse", on()});
    } else if (name == "double-click") {
        parts.push_back({"clickTime", "the double-click time", true});
    } else if (name == "button-mode") {
        parts.push_back({"parameters", "the button mode", true});
    } else if (name == "enclosure-lock") {
        parts.push_back({"parameters", "the enclosure lock", true});
    }
    return parts;
}

bool keptLocally(const Json &described, const char *property) {
    // The key is tested first because operator[] on a const Json must not be given a missing one.
    // Without the key `kept` is null and the answer is false.
    const Json &kept = described.contains("keptLocally") ? described["keptLocally"] : Json();
    return kept.is_object() && kept.contains(property);
}

std::string asSet(const Setting &setting, const Json &value) {
    return std::string(setting.name) + " " + valueText(setting, value);
}

}  // namespace

std::optional<std::string> sessionTitle(const Json &described) {
    if (!described.contains("backend") || !described["backend"].is_string()) return std::nullopt;
    const std::string backend = described["backend"].get<std::string>();
    static const struct {
        const char *name, *title;
    } titles[] = {{"gnome", "GNOME"}, {"cinnamon", "Cinnamon"}, {"mate", "MATE"},
                  {"kde", "KDE Plasma"}, {"sway", "sway"}, {"xfce", "Xfce"}};
    if (backend == "local") return std::nullopt;
    for (const auto &known : titles)
        if (backend == known.name) return std::string(known.title);
    // A backend missing from the table goes by its own name, so it still counts as a session for
    // the two functions below.
    return backend;
}

bool sessionHolds(const Json &described, const Setting &setting) {
    if (!sessionTitle(described)) return false;
    // Only the first part's property is used, and that does not depend on the value, so the
    // initial value serves as well as another. Tap is therefore judged by Clicking alone, and a
    // setting without parts gives false.
    std::vector<Part> parts = partsOf(setting, initialValue(setting));
    return !parts.empty() && !keptLocally(described, parts.front().property);
}

std::optional<std::string> keptAloneLine(const Json &described, const Setting &setting,
                                         const Json &value) {
    // Tested before the backend, because sessionTitle gives nothing for the local one and the
    // function would then return without this line.
    if (described.contains("unservedDesktop") && described["unservedDesktop"].is_string())
        return "XDG_CURRENT_DESKTOP=" + described["unservedDesktop"].get<std::string>() +
               " names a desktop hidprefs does not serve: " + asSet(setting, value) +
               " is kept by hidprefs only";
    std::optional<std::string> session = sessionTitle(described);
    if (!session) return std::nullopt;
    // The first part that qualifies supplies the whole line. With only DragLock kept locally, tap
    // 3 reports drag lock, while tap 1 passes over it because Dragging is off.
    for (const Part &part : partsOf(setting, value)) {
        if (!keptLocally(described, part.property)) continue;
        // What only matters under a property that is off is as asked.
        if (part.under && !part.under->on) continue;
        // A session that scrolls both ways with two fingers does what
        // horizontal scrolling on asks, without a key of its own.
        if (std::strcmp(part.property, "TrackpadHorizScroll") == 0 &&
            !keptLocally(described, part.under->property)) {
            // Scroll 2 is passed over here and scroll 1 gets the line below; scroll 0 was skipped
            // earlier, since two-finger scrolling itself is off.
            if (part.on) continue;
            return *session + " scrolls both ways with two fingers: horizontal scrolling off is "
                              "kept by hidprefs only";
        }
        return *session + " has no setting for " + part.what + ": " + asSet(setting, value) +
               " is kept by hidprefs only";
    }
    return std::nullopt;
}

}  // namespace hidcli
