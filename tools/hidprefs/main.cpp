// hidprefs: apply and read the machine's pointing-device and keyboard
// settings from a shell.
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "output.h"
#include "parse.h"

namespace {

using namespace hidcli;

constexpr char kFooter[] =
    "Exit status: 0 on success; 1 when the event system (or the preference store) refused or "
    "could not be reached; 2 on bad usage.";

// The arguments as typed; the validators have checked them by the time they
// are converted.
struct Arguments {
    std::string backend;
    std::string tap, scroll, rightClick;
    std::string level, onOff, seconds, mode;
    std::string type, id1, id2, id3;
    bool json = false;
};

int32_t int32Of(const std::string &text) { return *parseInt32(text); }
bool onOffOf(const std::string &text) { return *parseOnOff(text); }
KeyboardId idOf(const Arguments &a) { return {int32Of(a.id1), int32Of(a.id2), int32Of(a.id3)}; }

CLI::Option *addInt32(CLI::App *app, const std::string &name, std::string &into,
                      const std::string &what, const std::string &help) {
    return app->add_option(name, into, help)->type_name("INT")->check(int32Value(what));
}

CLI::Option *addOnOff(CLI::App *app, const std::string &name, std::string &into,
                      const std::string &what, const std::string &help) {
    return app->add_option(name, into, help)->type_name("on|off")->check(onOffValue(what));
}

CLI::Option *addJson(CLI::App *app, bool &into) {
    return app->add_flag("--json", into, "Print one JSON document, for scripts");
}

void addKeyboardIds(CLI::App *app, Arguments &a) {
    addInt32(app, "ID1", a.id1, "keyboard id", "First number of the keyboard's identity")->required();
    addInt32(app, "ID2", a.id2, "keyboard id", "Second number")->required();
    addInt32(app, "ID3", a.id3, "keyboard id", "Third number")->required();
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

int run(int argc, char **argv) {
    CLI::App app{"Apply and read the machine's pointing-device and keyboard settings.", "hidprefs"};
    app.footer(kFooter);
    app.require_subcommand(1);
    // Lets the global options follow the subcommand too.
    app.fallthrough();
    Arguments a;
    app.add_option("--backend", a.backend,
                   "Event-system backend for this run (sets HIDPREFS_EVENT_SYSTEM)")
        ->type_name("local|desktop")
        ->check(CLI::IsMember({"local", "desktop"}).description(""));

    auto *trackpad = app.add_subcommand("trackpad", "Set tapping, scrolling and right click at once");
    addInt32(trackpad, "--tap", a.tap, "tap level",
             "Tap level: >0 clicking, >1 dragging, >2 drag lock")->required();
    addInt32(trackpad, "--scroll", a.scroll, "scroll level",
             "Scroll level: >0 scrolling, >1 horizontal scrolling")->required();
    addOnOff(trackpad, "--right-click", a.rightClick, "right click", "Right click")->required();

    auto *tap = app.add_subcommand("tap", "Set the tap level alone (clicking, dragging, drag lock)");
    addInt32(tap, "N", a.level, "tap level", "Tap level")->required();

    auto *typing = app.add_subcommand("typing-filter", "Set the typing filter");
    addInt32(typing, "N", a.level, "typing filter", "Typing filter behaviour")->required();

    auto *ignore = app.add_subcommand("ignore-trackpad-with-mouse",
                                      "Ignore the trackpad while a mouse is present");
    addOnOff(ignore, "STATE", a.onOff, "ignore-trackpad-with-mouse", "on or off")->required();

    auto *doubleClick = app.add_subcommand("double-click",
                                           "Set the double-click time, or print it when no value is given");
    auto *seconds = doubleClick->add_option("SECONDS", a.seconds, "Double-click time in seconds")
                        ->type_name("SECONDS")
                        ->check(secondsValue());
    addJson(doubleClick, a.json)->excludes(seconds);

    auto *buttonMode = app.add_subcommand("button-mode",
                                          "Set the mouse button mode, or print it when no value is given");
    auto *mode = buttonMode->add_option("MODE", a.mode, "Button mode, -128..127")
                     ->type_name("MODE")
                     ->check(buttonModeValue());
    addJson(buttonMode, a.json)->excludes(mode);

    auto *enclosure = app.add_subcommand("enclosure-lock", "Set the enclosure lock state");
    addOnOff(enclosure, "STATE", a.onOff, "enclosure lock", "on or off")->required();

    auto *keyboardType = app.add_subcommand("keyboard-type", "Record or look up a keyboard's type");
    keyboardType->require_subcommand(1);
    auto *kbSet = keyboardType->add_subcommand(
        "set", "Record TYPE for the keyboard ID1 ID2 ID3 (a record is never changed)");
    addInt32(kbSet, "TYPE", a.type, "keyboard type", "Keyboard type")->required();
    addKeyboardIds(kbSet, a);
    auto *kbGet = keyboardType->add_subcommand(
        "get", "Print the type recorded for the keyboard ID1 ID2 ID3 (\"not recorded\" when none)");
    addKeyboardIds(kbGet, a);
    addJson(kbGet, a.json);

    auto *keys = app.add_subcommand("keys", "List the exported preference key names and values");
    addJson(keys, a.json);

    auto *status = app.add_subcommand(
        "status", "Show everything the event system holds, and where keyboard types are recorded");
    addJson(status, a.json);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << "hidprefs: " << problemOf(app, e) << '\n'
                  << usageOf(app) << '\n'
                  << "Run with --help for more information.\n";
        return kExitUsage;
    }

    // Before the first call into the libraries, which read it at each use.
    if (!a.backend.empty()) setenv("HIDPREFS_EVENT_SYSTEM", a.backend.c_str(), 1);

    if (trackpad->parsed())
        return applyTrackpad(int32Of(a.tap), int32Of(a.scroll), onOffOf(a.rightClick));
    if (tap->parsed()) return applyTap(int32Of(a.level));
    if (typing->parsed()) return applyTypingFilter(int32Of(a.level));
    if (ignore->parsed()) return applyIgnoreTrackpadWithMouse(onOffOf(a.onOff));
    if (doubleClick->parsed())
        return seconds->count() ? applyDoubleClick(*parseSeconds(a.seconds)) : showDoubleClick(a.json);
    if (buttonMode->parsed())
        return mode->count() ? applyButtonMode(*parseButtonMode(a.mode)) : showButtonMode(a.json);
    if (enclosure->parsed()) return applyEnclosureLock(onOffOf(a.onOff));
    if (kbSet->parsed()) return recordKeyboardType(int32Of(a.type), idOf(a));
    if (kbGet->parsed()) return showKeyboardType(idOf(a), a.json);
    if (keys->parsed()) return showKeys(a.json);
    if (status->parsed()) return showStatus(a.json);
    return kExitUsage;  // require_subcommand makes this unreachable
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        // Only memory exhaustion or a failed write of the output end up here.
        std::cerr << "hidprefs: " << e.what() << '\n';
        return kExitRefused;
    }
}
