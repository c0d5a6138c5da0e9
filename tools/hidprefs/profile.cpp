// SPDX-License-Identifier: MIT
#include "profile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <vector>

#include "apply_settings.h"
#include "settings.h"

namespace hidcli {
namespace {

struct KeyAt {
    std::string key;  // as written, escapes left in
    // Counted from 1, at the key's opening quote.
    int line;
};

int lineAt(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + int(std::count(text.begin(), text.begin() + ptrdiff_t(offset), '\n'));
}

// The members of the outermost object with the line each starts on. Only
// called on text that parsed, so strings and nesting are well formed.
std::vector<KeyAt> topLevelKeys(std::string_view text) {
    std::vector<KeyAt> keys;
    int depth = 0, line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            size_t start = i + 1;
            int startLine = line;
            // An escape takes the next character with it, so \" does not end the string. Brackets
            // inside strings are passed over here and so never reach depth, and a valid JSON
            // string holds no raw newline, so line needs no counting.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            std::string_view content = text.substr(start, i - start);
            // A string at depth 1 is a member's name only when a colon follows; a string value is
            // followed by a comma or the closing brace. In {"tap": [{"x": 1}]}, tap is taken at
            // depth 1 and x is passed over at depth 3.
            size_t next = text.find_first_not_of(" \t\r\n", i + 1);
            if (depth == 1 && next != std::string_view::npos && text[next] == ':')
                keys.push_back({std::string(content), startLine});
        }
    }
    return keys;
}

std::string settingNames() {
    std::string names;
    for (const auto &setting : settings()) names += std::string(names.empty() ? "" : ", ") + setting.name;
    return names;
}

bool readAll(const std::string &path, std::string &text) {
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// The profile's settings, checked; false when anything in it is wrong, each
// problem said with its line.
bool readProfile(const std::string &path, Json &wanted) {
    std::string name = path == "-" ? "standard input" : path;
    std::string text;
    // Cleared so that an error left by some earlier call is not reported as the reason; EIO stands
    // in when the stream fails without setting errno.
    errno = 0;
    if (!readAll(path, text)) {
        fail("cannot read the profile " + name + ": " + std::strerror(errno ? errno : EIO));
        return false;
    }
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error &error) {
        std::string what = error.what();
        // The library's message opens with a bracketed id, and the readable part follows the first
        // "] ". Its byte position counts from 1, hence the step back by one to get an offset.
        size_t cut = what.find("] ");
        fail(name + ":" + std::to_string(lineAt(text, error.byte > 0 ? error.byte - 1 : 0)) +
             ": not a JSON document: " + (cut == std::string::npos ? what : what.substr(cut + 2)));
        return false;
    }
    if (!document.is_object()) {
        fail(name + ": a profile is one JSON object of settings (" + settingNames() + ")");
        return false;
    }
    // Checking goes on after a bad member so that one run reports them all.
    bool good = true;
    std::set<std::string> seen;
    wanted = Json::object();
    for (const auto &[key, line] : topLevelKeys(text)) {
        // Keys are compared as written; one spelled with escapes is no setting's name.
        std::string where = name + ":" + std::to_string(line) + ": ";
        const Setting *setting = findSetting(key);
        if (!setting) {
            fail(where + "unknown setting \"" + key + "\" (settings: " + settingNames() + ")");
            good = false;
            continue;
        }
        if (!seen.insert(key).second) {
            fail(where + "\"" + key + "\" is given more than once");
            good = false;
            continue;
        }
        std::string problem;
        // The raw key matched a setting's name, so it holds no escapes and document has a member
        // of that name; the lookup finds it and inserts nothing.
        auto value = valueFromJson(*setting, document[key], problem);
        if (!value) {
            fail(where + "\"" + key + "\": " + document[key].dump() + " " + problem);
            good = false;
            continue;
        }
        wanted[key] = *value;
    }
    if (!good) fail("nothing was applied from " + name);
    return good;
}

}  // namespace

int applyProfile(const std::string &path, bool check) {
    Json wanted;
    if (!readProfile(path, wanted)) return kExitRefused;
    Json held;
    std::string why;
    if (!readSettings(held, why)) return fail(why);

    Json differing = Json::object();
    Table changes;
    for (const auto &setting : settings()) {
        if (!wanted.contains(setting.name)) continue;
        const Json &value = wanted[setting.name];
        // Compared by what would be held, not by what was asked: a wanted tap level of 5 reads
        // back as 3, so with 3 held there is nothing to send. Comparing 5 with 3 directly would
        // report a change on every run.
        if (sameValue(setting, heldAfter(setting, value), held[setting.name])) continue;
        differing[setting.name] = value;
        changes.add(setting.name,
                    valueText(setting, held[setting.name]) + " -> " + valueText(setting, value));
    }
    if (check) {
        changes.print();
        return differing.empty() ? kExitOk : kExitWouldChange;
    }
    if (differing.empty()) return kExitOk;
    return applySettings(differing);
}

int exportProfile() {
    Json reading;
    std::string why;
    if (!readSettings(reading, why)) return fail(why);
    printJson(reading);
    return kExitOk;
}

}  // namespace hidcli
