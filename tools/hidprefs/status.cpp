// SPDX-License-Identifier: MIT
// `hidprefs status`: everything the event system describes of itself, and
// where the keyboard type records are kept.
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <hidprefs/platform/event_system.h>

#include "apply_settings.h"
#include "commands.h"
#include "output.h"
#include "record_paths.h"
#include "settings.h"

namespace hidcli {
namespace {

// The parts of the description that status lays out itself; anything else a
// backend adds is shown after them as it comes.
const char *const kKnownParts[] = {"backend",    "backendReason", "remark",
                                   "stateFile",  "savedSettings", "parameters",
                                   "clickTime",  "clickSpace",    "services"};

// The description gives the click time and space as decimal text (a property
// value holds no fraction); they are numbers, and print as such.
Json decimalNumber(const Json &value) {
    // Text that is not a number from end to end comes back unchanged: "0.5" becomes 0.5, "0.5x"
    // stays text. The functions that print must therefore still expect a string.
    if (!value.is_string()) return value;
    const std::string text = value.get<std::string>();
    char *end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return value;
    return number;  // a time that is not finite prints as null
}

// The click space is two floats: each is shown as the shortest decimal that
// reads back as the same float ("4.1", not "4.0999999").
Json floatNumber(const Json &value) {
    Json number = decimalNumber(value);
    if (!number.is_number_float()) return number;
    // Narrowing first lets to_chars find the short form: 4.0999999 narrows to the float nearest
    // 4.1, is written as "4.1", and reads back as the double 4.1. Printing the widened float
    // directly would bring the extra digits back.
    float single = float(number.get<double>());
    // The shortest form of a float takes well under 32 characters, which leaves room for the
    // terminator that strtod needs and to_chars does not write.
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, single).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

// Works on its own copy of the description and changes only the click time and the members of the
// click space; decimal text elsewhere stays text.
Json typed(Json state) {
    if (state.contains("clickTime")) state["clickTime"] = decimalNumber(state["clickTime"]);
    if (state.contains("clickSpace") && state["clickSpace"].is_object())
        for (auto &[key, value] : state["clickSpace"].items()) value = floatNumber(value);
    return state;
}

std::string numberText(const Json &value) {
    // A time or size that decimalNumber could not convert is shown as JSON, with its quotes.
    return value.is_number() ? formatSeconds(value.get<double>()) : value.dump();
}

std::string text(const Json &value) {
    if (value.is_string()) return value.get<std::string>();
    // One compact line. The replace handler matters for arrays with strings that are not valid
    // UTF-8: dump would throw on them by default, and here the bad bytes are replaced.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void printSection(const std::string &title) { std::cout << '\n' << title << '\n'; }

// Dictionaries become indented sub-sections, other values aligned rows.
void printTree(const Json &object, int indent) {
    Table table;
    // Rows gather until a sub-section interrupts them, so they print in the object's order and are
    // aligned within each run. The table is replaced after printing, or its rows would appear
    // again at the next flush.
    auto flush = [&] {
        table.print(indent);
        table = Table();
    };
    for (const auto &[key, value] : object.items()) {
        if (value.is_object()) {
            flush();
            std::cout << std::string(indent, ' ') << key << '\n';
            if (value.empty())
                std::cout << std::string(indent + 2, ' ') << "(none)\n";
            else
                printTree(value, indent + 2);
        } else {
            table.add(key, text(value));
        }
    }
    flush();
}

std::string parameterText(const Json &parameter) {
    // A parameter of value 2, size 1 and bytes "02" reads as "2  (1 byte: 02)". Without a numeric
    // size the brackets are left out, bytes included; without a value the whole parameter is shown
    // as it came.
    if (!parameter.is_object() || !parameter.contains("value")) return text(parameter);
    std::string line = text(parameter["value"]);
    if (parameter.contains("size") && parameter["size"].is_number()) {
        int size = parameter["size"].get<int>();
        line += "  (" + std::to_string(size) + (size == 1 ? " byte" : " bytes");
        if (parameter.contains("bytes")) line += ": " + text(parameter["bytes"]);
        line += ")";
    }
    return line;
}

Json recordJson(const std::string &path) {
    std::error_code error;
    // The error_code form of exists answers false when the path cannot be examined, where the
    // other form would throw, so such a record is listed as absent and status carries on.
    return Json{{"path", path}, {"exists", std::filesystem::exists(path, error)}};
}

void printPeople(const Json &reading, const Json &state, const Json &records) {
    std::cout << "settings\n";
    std::vector<const Setting *> all;
    for (const auto &setting : settings()) all.push_back(&setting);
    settingRows(all, reading).print(2);
    std::cout << '\n';

    Table head;
    head.add("backend", state.contains("backend") ? text(state["backend"]) : "(not said)");
    if (state.contains("backendReason")) head.add("because", text(state["backendReason"]));
    if (state.contains("stateFile")) head.add("state file", text(state["stateFile"]));
    if (state.contains("savedSettings"))
        head.add("saved settings", text(state["savedSettings"]));
    if (state.contains("remark")) head.add("remark", text(state["remark"]));
    std::cout << "event system\n";
    head.print(2);

    printSection("parameters");
    Table parameters;
    if (state.contains("parameters") && state["parameters"].is_object())
        for (const auto &[key, value] : state["parameters"].items())
            parameters.add(key, parameterText(value));
    if (parameters.empty()) parameters.add("(none)", "");
    parameters.print(2);

    printSection("double-click");
    Table click;
    click.add("time", state.contains("clickTime") ? numberText(state["clickTime"]) + " s" : "(not set)");
    const Json space = state.value("clickSpace", Json());
    if (space.is_object() && space.contains("width") && space.contains("height"))
        click.add("space", numberText(space["width"]) + " x " + numberText(space["height"]));
    else
        click.add("space", space.is_null() ? "(not set)" : text(space));
    click.print(2);

    printSection("driver properties");
    const Json services = state.value("services", Json::object());
    if (services.is_object() && !services.empty())
        printTree(services, 2);
    else
        std::cout << "  (none)\n";

    Json others = Json::object();
    for (const auto &[key, value] : state.items()) {
        bool known = false;
        for (const char *part : kKnownParts) known = known || key == part;
        if (!known) others[key] = value;
    }
    // What else a backend says of itself (the session's own keys, settings it
    // keeps locally), each under its own name.
    Table plain;
    for (const auto &[key, value] : others.items()) {
        if (!value.is_object()) {
            plain.add(key, text(value));
            continue;
        }
        printSection(key);
        if (value.empty())
            std::cout << "  (none)\n";
        else
            printTree(value, 2);
    }
    if (!plain.empty()) {
        printSection("other");
        plain.print(2);
    }

    printSection(std::string("keyboard type records (") + text(records["application"]) + ")");
    Table paths;
    auto row = [](const Json &record) {
        return text(record["path"]) + (record["exists"].get<bool>() ? "  (present)" : "  (absent)");
    };
    paths.add("machine-wide", row(records["machineWide"]));
    paths.add("this user", row(records["perUser"]));
    paths.print(2);
}

}  // namespace

// Collects everything before printing, so a failure to read leaves no partial output. readSettings
// keeps its copy of the state to itself, so the description is copied again here; the two are
// taken one after the other and may differ if a setting changes in between.
int showStatus(bool json) {
    Json reading;
    std::string why;
    if (!readSettings(reading, why)) return fail(why);
    OwnedValue described(hidEventSystemCopyState());
    if (!described || !isDictionary(described.get()))
        return fail("the event system cannot describe what it holds");
    Json state = typed(valueToJson(described.get()));
    described.reset();

    RecordPaths where = recordPaths(kKeyboardTypeApplication);
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    Json records{{"application", kKeyboardTypeApplication},
                 {"machineWide", recordJson(where.machineWide)},
                 {"perUser", recordJson(where.perUser)}};
    if (json) {
        Json document{{"settings", reading}};
        // The parts of the state stand beside settings at the top level of the document. The
        // records are assigned after the loop, so a state part of the same name cannot replace
        // them.
        for (auto &[key, value] : state.items()) document[key] = value;
        document["keyboardTypeRecords"] = records;
        printJson(document);
    } else {
        printPeople(reading, state, records);
    }
    return kExitOk;
}

}  // namespace hidcli
