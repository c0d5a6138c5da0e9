// hidprefs: apply and read the machine's pointing-device and keyboard
// settings from a shell.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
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
#include "settings.h"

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
        return app->add_option("N", into, setting.summary)
            ->type_name("")
            ->check(int32Value(std::string(setting.name) + " level"));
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

// CLI11's message, except that a mistyped subcommand is named as such rather
// than reported as a missing one.
std::string problemOf(const CLI::App &app, const CLI::ParseError &error) {
    auto [at, name] = reached(app);
    auto rest = app.remaining(true);
    if (!rest.empty() && at->get_require_subcommand_min() > 0 && at->get_subcommands().empty())
        return "\"" + rest.front() + "\" is not a subcommand of " + name;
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

int run(int argc, char **argv) {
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
        auto *command = app.add_subcommand(
            setting.name, std::string(setting.summary) + "; without a value, print it");
        auto *value = addValue(command, setting, a.values[setting.name]);
        addJson(command, a.json);
        settingCommands[setting.name] = {command, value};
    }

    auto *trackpad = app.add_subcommand(
        "trackpad", "Set tap, scroll and right click in one property set; with none, print them");
    auto *tapOption = addInt32(trackpad, "--tap", a.tap, "tap level", "Tap level");
    auto *scrollOption = addInt32(trackpad, "--scroll", a.scroll, "scroll level", "Scroll level");
    auto *rightClickOption = trackpad->add_option("--right-click", a.rightClick, "Right click")
                                 ->type_name("on|off")
                                 ->check(switchValue("right click"));
    addJson(trackpad, a.json);

    auto *reset = app.add_subcommand(
        "reset", "Set settings back to what the event system starts with (all when none is named)");
    std::vector<std::string> resettable = {"trackpad"};
    for (const auto &setting : settings()) resettable.emplace_back(setting.name);
    reset->add_option("SETTING", a.resetNames, "Settings to reset; trackpad names tap, scroll and right-click")
        ->check(CLI::IsMember(resettable).description(""));

    auto *apply = app.add_subcommand(
        "apply", "Apply a profile: one JSON object of settings, as export prints it");
    apply->add_option("FILE", a.profile, "The profile; - for standard input")->required();
    apply->add_flag("--check", a.check,
                    "Change nothing: exit 0 when the machine matches, 3 (printing what differs) when not");

    auto *exportCommand = app.add_subcommand("export", "Print every setting as a profile apply takes");
    addJson(exportCommand, a.json);

    auto *monitor = app.add_subcommand(
        "monitor", "Print a line each time a setting changes, from any process, until interrupted");
    addJson(monitor, a.json);

    auto *keyboardType = app.add_subcommand("keyboard-type", "Record or look up a keyboard's type");
    keyboardType->require_subcommand(1);
    auto *kbSet = keyboardType->add_subcommand(
        "set", "Record TYPE for the keyboard ID1 ID2 ID3 (a record is never changed)");
    addInt32(kbSet, "TYPE", a.type, "keyboard type", "Keyboard type")->required();
    addKeyboardIds(kbSet, a);
    auto *kbGet = keyboardType->add_subcommand(
        "get", "Print the type recorded for the keyboard ID1 ID2 ID3 and the scope that holds it");
    addKeyboardIds(kbGet, a);
    addJson(kbGet, a.json);

    auto *keys = app.add_subcommand("keys", "List the exported preference key names and values");
    addJson(keys, a.json);

    auto *status = app.add_subcommand(
        "status", "Show every setting, everything the event system holds, and where keyboard "
                  "types are recorded");
    addJson(status, a.json);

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

    for (const auto &setting : settings()) {
        auto [command, value] = settingCommands[setting.name];
        if (!command->parsed()) continue;
        if (!value->count()) return showSettings({&setting}, a.json);
        if (a.json) return usageError(app, "--json is for reading; give no value with it");
        Json wanted{{setting.name, *valueFromText(setting, a.values[setting.name])}};
        return applySettings(wanted);
    }
    if (trackpad->parsed()) {
        Json wanted = Json::object();
        if (tapOption->count()) wanted["tap"] = int32Of(a.tap);
        if (scrollOption->count()) wanted["scroll"] = int32Of(a.scroll);
        if (rightClickOption->count()) wanted["right-click"] = *parseSwitch(a.rightClick);
        if (wanted.empty()) return showSettings(trackpadSettings(), a.json);
        if (a.json) return usageError(app, "--json is for reading; give no value with it");
        return applySettings(wanted);
    }
    if (reset->parsed()) {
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
    if (apply->parsed()) return applyProfile(a.profile, a.check);
    if (exportCommand->parsed()) return exportProfile();
    if (monitor->parsed()) return monitorSettings(a.json);
    if (kbSet->parsed()) return recordKeyboardType(int32Of(a.type), idOf(a));
    if (kbGet->parsed()) return showKeyboardType(idOf(a), a.json);
    if (keys->parsed()) return showKeys(a.json);
    if (status->parsed()) return showStatus(a.json);
    return kExitUsage;  // require_subcommand makes this unreachable
}

// What was printed must have reached its reader: a full disk or a closed
// pipe is a failure, not a success nobody saw.
int flushed(int status) {
    errno = 0;
    std::cout.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
        int error = errno ? errno : EIO;
        std::cerr << "hidprefs: cannot write the output: " << std::strerror(error) << '\n';
        return status == kExitOk || status == kExitWouldChange ? kExitRefused : status;
    }
    return status;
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
