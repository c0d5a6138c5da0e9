// SPDX-License-Identifier: MIT
// hidprefs: apply and read the machine's pointing-device and keyboard
// settings from a shell.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "apply_settings.h"
#include "commands.h"
#include "console_sink.h"
#include "help_text.h"
#include "output.h"
#include "parse.h"
#include "profile.h"
#include "saved.h"
#include "settings.h"
#include "validators.h"

namespace {

using namespace hidcli;

// The arguments as typed; the validators have checked them by the time they
// are converted.
struct Arguments {
    std::string backend;
    std::map<std::string, std::string> values;  // setting name -> the value typed
    std::string tap, scroll, rightClick;        // trackpad's options
    std::vector<std::string> resetNames;
    std::string profile;
    bool check = false;
    bool saved = false, follow = false;
    std::string type, id1, id2, id3;
    bool json = false;
};

int32_t int32Of(const std::string &text) { return *parseInt32(text); }
KeyboardId idOf(const Arguments &a) { return {int32Of(a.id1), int32Of(a.id2), int32Of(a.id3)}; }

CLI::Option *addInt32(CLI::App *app, const std::string &name, std::string &into,
                      const std::string &what, const std::string &help) {
    return app->add_option(name, into, help)->type_name("INT")->check(int32Value(what));
}

CLI::Option *addJson(CLI::App *app, bool &into) {
    return app->add_flag("--json", into, "Print JSON, for scripts");
}

void addKeyboardIds(CLI::App *app, Arguments &a) {
    addInt32(app, "ID1", a.id1, "keyboard id", "First number of the keyboard's identity")->required();
    addInt32(app, "ID2", a.id2, "keyboard id", "Second number")->required();
    addInt32(app, "ID3", a.id3, "keyboard id", "Third number")->required();
}

// The value a setting's subcommand takes, by its kind.
CLI::Option *addValue(CLI::App *app, const Setting &setting, std::string &into) {
    switch (setting.kind) {
    case Kind::Level:
        return app->add_option("N", into, std::string(setting.summary) + "; on/off for 1/0")
            ->type_name("")
            ->check(levelValue(std::string(setting.name) + " level"));
    case Kind::Switch:
        return app->add_option("STATE", into, setting.summary)
            ->type_name("on|off|true|false|yes|no|1|0")
            ->check(switchValue(setting.name));
    case Kind::Seconds:
        return app->add_option("SECONDS", into, setting.summary)
            ->type_name("")
            ->check(secondsValue());
    case Kind::Mode:
        return app->add_option("MODE", into, setting.summary)->type_name("")->check(buttonModeValue());
    }
    return nullptr;
}

// The deepest subcommand the arguments reached, and its full name.
std::pair<const CLI::App *, std::string> reached(const CLI::App &app) {
    const CLI::App *at = &app;
    std::string name = app.get_name();
    for (;;) {
        auto chosen = at->get_subcommands();
        if (chosen.empty()) break;
        at = chosen.front();
        name += " " + at->get_name();
    }
    return {at, name};
}

// How many single-character edits (insert, remove, replace, swap of two
// neighbours) make `a` into `b`.
size_t editsBetween(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean tap?" for the subcommands of `at` nearest to `typed`: those
// it begins, and those the fewest edits away (at most a third of the word,
// and at least 2); empty when none is near.
std::string nearest(const CLI::App &at, const std::string &typed) {
    std::vector<std::string> names;
    for (const CLI::App *command : at.get_subcommands([](const CLI::App *) { return true; }))
        names.push_back(command->get_name());
    std::vector<std::string> near;
    for (const std::string &name : names)
        if (typed.size() >= 2 && name.rfind(typed, 0) == 0) near.push_back(name);
    if (near.empty()) {
        size_t best = std::max<size_t>(2, typed.size() / 3) + 1;
        for (const std::string &name : names) {
            size_t edits = editsBetween(typed, name);
            if (edits < best) {
                best = edits;
                near.clear();
            }
            if (edits == best) near.push_back(name);
        }
    }
    if (near.empty()) return {};
    std::string text = "; did you mean ";
    for (size_t i = 0; i < near.size(); ++i)
        text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + near[i];
    return text + "?";
}

// CLI11's message, except that a mistyped subcommand is named as such rather
// than reported as a missing one, with the nearest ones it may have meant.
std::string problemOf(const CLI::App &app, const CLI::ParseError &error) {
    auto [at, name] = reached(app);
    auto rest = app.remaining(true);
    if (!rest.empty() && at->get_require_subcommand_min() > 0 && at->get_subcommands().empty())
        return "\"" + rest.front() + "\" is not a subcommand of " + name + nearest(*at, rest.front());
    return error.what();
}

// The usage line of the deepest subcommand reached, so that a mistake is
// shown next to the form it should have had.
std::string usageOf(const CLI::App &app) {
    auto [at, name] = reached(app);
    CLI::Formatter formatter;
    std::string usage = formatter.make_usage(at, name);
    while (!usage.empty() && usage.back() == '\n') usage.pop_back();
    return usage;
}

int usageError(const CLI::App &app, const std::string &problem) {
    std::cerr << "hidprefs: " << problem << '\n'
              << usageOf(app) << '\n'
              << "Run with --help for more information.\n";
    return kExitUsage;
}

std::vector<const Setting *> allSettings() {
    std::vector<const Setting *> all;
    for (const auto &setting : settings()) all.push_back(&setting);
    return all;
}

std::vector<const Setting *> trackpadSettings() {
    return {findSetting("tap"), findSetting("scroll"), findSetting("right-click")};
}

// The subcommands besides one per setting.
constexpr const char *kCommands[] = {"trackpad", "apply",         "reset", "export",
                                     "monitor",  "keyboard-type", "keys",  "status"};

// The one subcommand a run needs built: its name when it is the first
// argument and no other argument names a subcommand, else empty (build them
// all). Building the parser is most of what a one-shot run costs before its
// work, and a subcommand parses, helps and fails alike with its siblings
// absent, as long as no other argument could have reached one of them.
std::string onlyCommand(int argc, char **argv) {
    auto named = [](const char *text) {
        for (const auto &setting : settings())
            if (std::strcmp(text, setting.name) == 0) return true;
        for (const char *name : kCommands)
            if (std::strcmp(text, name) == 0) return true;
        return false;
    };
    if (argc < 2 || !named(argv[1])) return {};
    for (int i = 2; i < argc; ++i)
        if (named(argv[i])) return {};
    return argv[1];
}

int run(int argc, char **argv) {
    // `hidprefs help [SUBCOMMAND...]` is `hidprefs [SUBCOMMAND...] --help`.
    static char helpFlag[] = "--help";
    std::vector<char *> helpArguments;
    if (argc >= 2 && std::strcmp(argv[1], "help") == 0) {
        helpArguments.push_back(argv[0]);
        helpArguments.insert(helpArguments.end(), argv + 2, argv + argc);
        helpArguments.push_back(helpFlag);
        helpArguments.push_back(nullptr);
        argc = int(helpArguments.size()) - 1;
        argv = helpArguments.data();
    }
    // Reading one setting, the name alone, takes no option and cannot be a
    // usage mistake: it needs no parser built.
    if (argc == 2) {
        if (const Setting *setting = findSetting(argv[1])) {
            showConsoleLogPlainly();
            return showSettings({setting}, false);
        }
    }
    const std::string only = onlyCommand(argc, argv);
    auto wanted = [&](const char *name) { return only.empty() || only == name; };
    CLI::App app{"Apply and read the machine's pointing-device and keyboard settings.", "hidprefs"};
    app.require_subcommand(1);
    // Lets the global options follow the subcommand too.
    app.fallthrough();
    app.set_version_flag("--version", std::string("hidprefs ") + HIDPREFS_VERSION,
                         "Print the version and exit");
    Arguments a;
    app.add_option("--backend", a.backend,
                   "Event-system backend for this run (sets HIDPREFS_EVENT_SYSTEM)")
        ->type_name("NAME")
        ->check(backendValue());
    addJson(&app, a.json);

    // One subcommand per setting: with a value it sets, without it reads.
    std::map<std::string, std::pair<CLI::App *, CLI::Option *>> settingCommands;
    for (const auto &setting : settings()) {
        if (!wanted(setting.name)) continue;
        auto *command = app.add_subcommand(
            setting.name, std::string(setting.summary) + "; without a value, print it");
        auto *value = addValue(command, setting, a.values[setting.name]);
        addJson(command, a.json);
        settingCommands[setting.name] = {command, value};
    }

    // The subcommands a run does not need stay null.
    CLI::App *trackpad = nullptr, *reset = nullptr, *apply = nullptr, *exportCommand = nullptr,
             *monitor = nullptr, *kbSet = nullptr, *kbGet = nullptr, *keys = nullptr,
             *status = nullptr;
    CLI::Option *tapOption = nullptr, *scrollOption = nullptr, *rightClickOption = nullptr;
    if (wanted("trackpad")) {
        trackpad = app.add_subcommand(
            "trackpad",
            "Set tap, scroll and right click in one property set; with none, print them");
        tapOption = addInt32(trackpad, "--tap", a.tap, "tap level", "Tap level");
        scrollOption = addInt32(trackpad, "--scroll", a.scroll, "scroll level", "Scroll level");
        rightClickOption = trackpad->add_option("--right-click", a.rightClick, "Right click")
                               ->type_name("on|off")
                               ->check(switchValue("right click"));
        addJson(trackpad, a.json);
    }

    if (wanted("reset")) {
        reset = app.add_subcommand(
            "reset",
            "Set settings back to what the event system starts with (all when none is named)");
        std::vector<std::string> resettable = {"trackpad"};
        for (const auto &setting : settings()) resettable.emplace_back(setting.name);
        reset
            ->add_option("SETTING", a.resetNames,
                         "Settings to reset; trackpad names tap, scroll and right-click")
            ->check(CLI::IsMember(resettable).description(""));
    }

    if (wanted("apply")) {
        apply = app.add_subcommand(
            "apply", "Apply a profile: one JSON object of settings, as export prints it");
        auto *file = apply->add_option("FILE", a.profile, "The profile; - for standard input");
        auto *check = apply->add_flag(
            "--check", a.check,
            "Change nothing: exit 0 when the machine matches, 3 (printing what differs) when not");
        auto *saved = apply->add_flag(
            "--saved", a.saved,
            "Set the settings hidprefs saved for sessions that do not keep them");
        apply->add_flag("--follow", a.follow,
                        "With --saved: stay, and set them again whenever the session may have "
                        "lost them, until it ends")
            ->needs(saved);
        saved->excludes(file)->excludes(check);
        // A FILE, unless the settings come from what was saved.
        apply->callback([file, saved] {
            if (!saved->count() && !file->count()) throw CLI::RequiredError(file->get_name());
        });
    }

    if (wanted("export")) {
        exportCommand =
            app.add_subcommand("export", "Print every setting as a profile apply takes");
        addJson(exportCommand, a.json);
    }

    if (wanted("monitor")) {
        monitor = app.add_subcommand(
            "monitor",
            "Print a line each time a setting changes, from any process, until interrupted");
        addJson(monitor, a.json);
    }

    if (wanted("keyboard-type")) {
        auto *keyboardType =
            app.add_subcommand("keyboard-type", "Record or look up a keyboard's type");
        keyboardType->require_subcommand(1);
        kbSet = keyboardType->add_subcommand(
            "set", "Record TYPE for the keyboard ID1 ID2 ID3 (a record is never changed)");
        addInt32(kbSet, "TYPE", a.type, "keyboard type", "Keyboard type")->required();
        addKeyboardIds(kbSet, a);
        kbGet = keyboardType->add_subcommand(
            "get",
            "Print the type recorded for the keyboard ID1 ID2 ID3 and the scope that holds it");
        addKeyboardIds(kbGet, a);
        addJson(kbGet, a.json);
    }

    if (wanted("keys")) {
        keys = app.add_subcommand("keys", "List the exported preference key names and values");
        addJson(keys, a.json);
    }

    if (wanted("status")) {
        status = app.add_subcommand(
            "status",
            "Show every setting, everything the event system holds, and where keyboard "
            "types are recorded");
        addJson(status, a.json);
    }

    // Set last: a subcommand takes over its parent's footer when it is added.
    app.footer(kHelpFooter);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return usageError(app, problemOf(app, e));
    }

    // Before the first call into the libraries, which read it at each use.
    if (!a.backend.empty()) setenv("HIDPREFS_EVENT_SYSTEM", a.backend.c_str(), 1);
    showConsoleLogPlainly();

    auto parsed = [](const CLI::App *command) { return command && command->parsed(); };
    for (const auto &setting : settings()) {
        auto found = settingCommands.find(setting.name);
        if (found == settingCommands.end()) continue;
        auto [command, value] = found->second;
        if (!command->parsed()) continue;
        if (!value->count()) return showSettings({&setting}, a.json);
        if (a.json) return usageError(app, "--json is for reading; give no value with it");
        Json wanted{{setting.name, *valueFromText(setting, a.values[setting.name])}};
        return applySettings(wanted);
    }
    if (parsed(trackpad)) {
        Json wanted = Json::object();
        if (tapOption->count()) wanted["tap"] = int32Of(a.tap);
        if (scrollOption->count()) wanted["scroll"] = int32Of(a.scroll);
        if (rightClickOption->count()) wanted["right-click"] = *parseSwitch(a.rightClick);
        if (wanted.empty()) return showSettings(trackpadSettings(), a.json);
        if (a.json) return usageError(app, "--json is for reading; give no value with it");
        return applySettings(wanted);
    }
    if (parsed(reset)) {
        Json wanted = Json::object();
        for (const Setting *setting : allSettings()) {
            bool named = a.resetNames.empty();
            for (const auto &name : a.resetNames)
                named = named || name == setting->name ||
                        (name == "trackpad" && (std::strcmp(setting->name, "tap") == 0 ||
                                                std::strcmp(setting->name, "scroll") == 0 ||
                                                std::strcmp(setting->name, "right-click") == 0));
            if (named) wanted[setting->name] = initialValue(*setting);
        }
        return applySettings(wanted);
    }
    if (parsed(apply)) return a.saved ? applySaved(a.follow) : applyProfile(a.profile, a.check);
    if (parsed(exportCommand)) return exportProfile();
    if (parsed(monitor)) return monitorSettings(a.json);
    if (parsed(kbSet)) return recordKeyboardType(int32Of(a.type), idOf(a));
    if (parsed(kbGet)) return showKeyboardType(idOf(a), a.json);
    if (parsed(keys)) return showKeys(a.json);
    if (parsed(status)) return showStatus(a.json);
    return kExitUsage;  // require_subcommand makes this unreachable
}

// What was printed must have reached its reader: a full disk or a closed
// pipe is a failure, not a success nobody saw.
int flushed(int status) {
    if (flushOutput()) return status;
    bool unseen = status == kExitOk || status == kExitWouldChange || status == kExitKeptAlone;
    return unseen ? kExitRefused : status;
}

}  // namespace

int main(int argc, char **argv) {
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::exception &e) {
        // Only memory exhaustion ends up here.
        std::cerr << "hidprefs: " << e.what() << '\n';
        status = kExitRefused;
    }
    return flushed(status);
}
