// `hidprefs status`: everything the event system describes of itself, and
// where the keyboard type records are kept.
#include <filesystem>
#include <iostream>

#include <hidprefs/platform/event_system.h>

#include "commands.h"
#include "output.h"
#include "record_paths.h"

namespace hidcli {
namespace {

// The parts of the description that status lays out itself; anything else a
// backend adds is shown after them as it comes.
const char *const kKnownParts[] = {"backend", "stateFile", "parameters", "clickTime",
                                   "clickSpace", "services"};

std::string text(const Json &value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void printSection(const std::string &title) { std::cout << '\n' << title << '\n'; }

// Dictionaries become indented sub-sections, other values aligned rows.
void printTree(const Json &object, int indent) {
    Table table;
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
    return Json{{"path", path}, {"exists", std::filesystem::exists(path, error)}};
}

void printPeople(const Json &state, const Json &records) {
    Table head;
    head.add("backend", state.contains("backend") ? text(state["backend"]) : "(not said)");
    if (state.contains("stateFile")) head.add("state file", text(state["stateFile"]));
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
    click.add("time", state.contains("clickTime") ? text(state["clickTime"]) + " s" : "(not set)");
    const Json space = state.value("clickSpace", Json());
    if (space.is_object() && space.contains("width") && space.contains("height"))
        click.add("space", text(space["width"]) + " x " + text(space["height"]));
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
    if (!others.empty()) {
        printSection("other");
        printTree(others, 2);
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

int showStatus(bool json) {
    OwnedValue described(hidEventSystemCopyState());
    if (!described || !isDictionary(described.get())) return eventSystemUnreachable();
    Json state = valueToJson(described.get());
    described.reset();

    RecordPaths where = recordPaths(kKeyboardTypeApplication);
    Json records{{"application", kKeyboardTypeApplication},
                 {"machineWide", recordJson(where.machineWide)},
                 {"perUser", recordJson(where.perUser)}};
    if (json) {
        state["keyboardTypeRecords"] = records;
        printJson(state);
    } else {
        printPeople(state, records);
    }
    return kExitOk;
}

}  // namespace hidcli
