// SPDX-License-Identifier: MIT
#include "settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <hidprefs/hidprefs.h>

#include "commands.h"
#include "parse.h"

namespace hidcli {
namespace {

const PropertyConstantString kButtonModeKey = PROPERTY_CONSTANT_STRING_INIT("HIDPointerButtonMode");
const PropertyConstantString kKeyswitchKey = PROPERTY_CONSTANT_STRING_INIT("HIDUseKeyswitch");

// The six properties that take the typing filter's value.
const char *const kTypingFilterProperties[] = {
    "JitterNoMove",      "JitterNoClick",     "PalmNoAction When Typing", "PalmNoAction Permanent",
    "TwofingerNoAction", "OutsidezoneNoAction When Typing"};

// The button mode the library answers when the event system holds none.
constexpr int32_t kButtonModeUnset = 2;
// The local event system's double-click time before anyone sets one.
constexpr double kInitialClickTime = 0.5;

// A driver property as a number, from whichever service holds it.
int32_t property(const Json &services, const char *key) {
    // The first service holding an integer under the key wins; one that holds another type there
    // is passed over. When none has it the answer is 0, the same as for a property that is off.
    if (!services.is_object()) return 0;
    for (const auto &[name, properties] : services.items())
        if (properties.is_object() && properties.contains(key) && properties[key].is_number_integer())
            return properties[key].get<int32_t>();
    return 0;
}

// The level told by the first of `flags` that is on, counting from the front:
// none on reads 0, all on reads their number.
int32_t levelOf(std::initializer_list<int32_t> flags) {
    int32_t level = 0;
    for (int32_t flag : flags) {
        // Later flags count only while all before them are on: 1, 0, 1 reads as level 1, so a drag
        // lock without dragging adds nothing.
        if (flag == 0) break;
        ++level;
    }
    return level;
}

// A parameter of the event system as a signed number of its width; `unset`
// when it holds none. False, with `why`, when the read is refused.
bool parameter(HIDConnection connection, const PropertyConstantString &key, uint32_t width,
               int32_t unset, int32_t &out, std::string &why) {
    unsigned char bytes[4] = {};
    uint32_t size = 0;
    HIDStatus status =
        hidGetParameter(connection, PROPERTY_CONSTANT_STRING_REF(key), width, bytes, &size);
    // A parameter that was never set is an ordinary answer, not a failure, so the caller's default
    // is used and the read succeeds.
    if (status == HID_STATUS_NOT_FOUND) {
        out = unset;
        return true;
    }
    if (status != HID_STATUS_SUCCESS) {
        why = std::string("the event system refused to read ") +
              stringGetCString(PROPERTY_CONSTANT_STRING_REF(key)) + ": status " +
              std::to_string(status);
        return false;
    }
    // The size that came back decides the decoding, not the width asked for. One byte is
    // sign-extended, so 0xFF reads as -1; four bytes are taken in the machine's own order; with
    // another size the bytes are ignored and the default stands.
    if (size == 1) {
        out = int8_t(bytes[0]);
    } else if (size == 4) {
        std::memcpy(&out, bytes, 4);
    } else {
        out = unset;
    }
    return true;
}

std::optional<double> numberOf(const Json &value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    char *end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "0.5" gives 0.5, while "0.5s" leaves end on the s and gives
    // nothing. When strtod reads nothing at all, end stays at the start, which the first test
    // catches.
    if (end != text.c_str() && *end == '\0') return number;
    return std::nullopt;
}

}  // namespace

const std::vector<Setting> &settings() {
    auto setting = [](const char *name, std::string summary, int steps = 0) {
        const hidrules::SettingRule *rule = hidrules::ruleFor(name);
        return Setting{name, rule->kind, std::move(summary), steps, rule};
    };
    static const std::vector<Setting> all = {
        setting("tap", "Tap level: 1 clicking, 2 also dragging, 3 also drag lock; 0 off", 3),
        setting("scroll", "Scroll level: 1 vertical, 2 also horizontal; 0 off", 2),
        setting("right-click", "Right click on the trackpad"),
        setting("typing-filter", "Typing filter behaviour, to its six properties"),
        setting("ignore-trackpad-with-mouse", "Ignore the trackpad while a mouse is present"),
        setting("double-click", "Double-click time in seconds (the click area follows)"),
        setting("button-mode",
                "Mouse button mode, " + rangeText(*hidrules::ruleFor("button-mode"))),
        setting("enclosure-lock", "Enclosure lock"),
    };
    return all;
}

const Setting *findSetting(std::string_view name) {
    for (const auto &setting : settings())
        if (name == setting.name) return &setting;
    return nullptr;
}

Json initialValue(const Setting &setting) {
    switch (setting.kind) {
    case Kind::Level: return 0;
    case Kind::Switch: return false;
    case Kind::Seconds: return kInitialClickTime;
    case Kind::Mode: return kButtonModeUnset;
    }
    return nullptr;
}

std::optional<Json> valueFromText(const Setting &setting, std::string_view text) {
    switch (setting.kind) {
    case Kind::Level:
        if (auto level = parseLevel(text, *setting.rule)) return Json(*level);
        break;
    case Kind::Switch:
        if (auto on = parseSwitch(text)) return Json(*on);
        break;
    case Kind::Seconds:
        if (auto seconds = parseSeconds(text)) return Json(*seconds);
        break;
    case Kind::Mode:
        if (auto mode = parseWhole(text, *setting.rule)) return Json(*mode);
        break;
    }
    return std::nullopt;
}

std::optional<Json> valueFromJson(const Setting &setting, const Json &given, std::string &problem) {
    auto wholeIn = [&](long long low, long long high) -> std::optional<Json> {
        if (given.is_number_integer()) {
            // Unsigned numbers above the signed range compare as out of range too.
            bool fits = given.is_number_unsigned()
                            ? given.get<unsigned long long>() <= (unsigned long long)high
                            : given.get<long long>() >= low && given.get<long long>() <= high;
            if (fits) return Json(int32_t(given.get<long long>()));
            problem = "must be within " + std::to_string(low) + ".." + std::to_string(high);
            return std::nullopt;
        }
        problem = "must be a whole number";
        return std::nullopt;
    };
    switch (setting.kind) {
    case Kind::Level:
    case Kind::Mode: return wholeIn(setting.rule->lowest, setting.rule->highest);
    case Kind::Switch:
        if (given.is_boolean()) return given;
        problem = "must be true or false";
        return std::nullopt;
    case Kind::Seconds:
        if (given.is_number()) return Json(given.get<double>());
        problem = "must be a number of seconds";
        return std::nullopt;
    }
    return std::nullopt;
}

Json heldAfter(const Setting &setting, const Json &wanted) {
    // With 3 steps a wanted 5 becomes 3 and -2 becomes 0. The test on steps keeps the typing
    // filter out, whose 0 steps would otherwise clamp every level to 0.
    if (setting.kind == Kind::Level && setting.steps > 0 && wanted.is_number_integer())
        return std::clamp(wanted.get<int32_t>(), 0, setting.steps);
    return wanted;
}

bool sameValue(const Setting &setting, const Json &a, const Json &b) {
    if (setting.kind == Kind::Seconds && a.is_number() && b.is_number()) {
        double x = a.get<double>(), y = b.get<double>();
        // NaN never equals itself under ==, so without this a NaN time already held would count as
        // a difference each time. The bit comparison below tells 0.0 from -0.0, which == would
        // not.
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
    }
    return a == b;
}

std::string valueText(const Setting &setting, const Json &value) {
    // Has to come before the switch, since get throws on null. A null level is what readSettings
    // leaves when the typing filter's properties disagree.
    if (value.is_null())
        return setting.kind == Kind::Level ? "mixed (its properties hold different values)"
                                           : "(unknown)";
    switch (setting.kind) {
    case Kind::Switch: return value.get<bool>() ? "on" : "off";
    case Kind::Seconds: return formatSeconds(value.get<double>()) + " s";
    case Kind::Mode: return std::to_string(value.get<int32_t>());
    case Kind::Level: break;
    }
    int32_t level = value.get<int32_t>();
    std::string text = std::to_string(level);
    if (std::strcmp(setting.name, "tap") == 0) {
        static const char *const told[] = {"off", "clicking", "clicking, dragging",
                                           "clicking, dragging, drag lock"};
        // The clamp only keeps the index inside the table; the number is shown as given, so level
        // 5 prints as "5 (clicking, dragging, drag lock)".
        text += std::string(" (") + told[std::clamp(level, 0, 3)] + ")";
    } else if (std::strcmp(setting.name, "scroll") == 0) {
        static const char *const told[] = {"off", "vertical", "vertical, horizontal"};
        text += std::string(" (") + told[std::clamp(level, 0, 2)] + ")";
    }
    return text;
}

bool readSettings(Json &reading, std::string &why, const std::vector<const Setting *> &only,
                  Json *described) {
    auto wanted = [&](const char *name) {
        if (only.empty()) return true;
        for (const Setting *setting : only)
            if (std::strcmp(setting->name, name) == 0) return true;
        return false;
    };
    HIDConnection connection = getEVSHandle();
    if (connection == 0) {
        why = unreachableText();
        return false;
    }
    OwnedValue copied(hidEventSystemCopyState());
    if (!copied || !isDictionary(copied.get())) {
        why = "the event system cannot describe what it holds";
        return false;
    }
    Json state = valueToJson(copied.get());
    copied.reset();
    const Json services = state.value("services", Json::object());

    // Each parameter is a request of its own to the event system: asked only
    // when its setting is read.
    int32_t buttonMode = 0, keyswitch = 0;
    if ((wanted("button-mode") &&
         !parameter(connection, kButtonModeKey, 1, kButtonModeUnset, buttonMode, why)) ||
        (wanted("enclosure-lock") && !parameter(connection, kKeyswitchKey, 4, 0, keyswitch, why)))
        return false;

    Json typing;
    for (const char *key : kTypingFilterProperties) {
        Json value = property(services, key);
        if (typing.is_null()) {
            typing = value;
        } else if (typing != value) {
            typing = Json();  // the properties disagree: no one value is held
            break;
        }
    }

    reading = Json::object();
    reading["tap"] = levelOf({property(services, "Clicking"), property(services, "Dragging"),
                              property(services, "DragLock")});
    reading["scroll"] =
        levelOf({property(services, "TrackpadScroll"), property(services, "TrackpadHorizScroll")});
    reading["right-click"] = property(services, "TrackpadRightClick") != 0;
    reading["typing-filter"] = typing;
    reading["ignore-trackpad-with-mouse"] = property(services, "USBMouseStopsTrackpad") != 0;
    // The event system is asked again only when its description holds no time.
    std::optional<double> held =
        state.contains("clickTime") ? numberOf(state["clickTime"]) : std::nullopt;
    if (wanted("double-click")) reading["double-click"] = held ? *held : clickTime(connection);
    if (wanted("button-mode")) reading["button-mode"] = buttonMode;
    if (wanted("enclosure-lock")) reading["enclosure-lock"] = keyswitch != 0;
    if (described) *described = std::move(state);
    return true;
}

}  // namespace hidcli
