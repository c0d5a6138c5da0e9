// SPDX-License-Identifier: MIT
// The backend names and `auto`'s reading of the environment.
//
// XDG_CURRENT_DESKTOP is a colon-separated list, most specific first
// ("ubuntu:GNOME"): the first entry naming a session we serve decides, by
// name without regard to case. sway sets no desktop name of its own; its
// socket says it runs, and it is asked first because the compositor that
// owns the socket is what applies the settings, whatever name a user put
// in XDG_CURRENT_DESKTOP for the programs' sake. An X display with no
// Wayland session and no desktop we serve named is a plain X session (i3,
// Openbox, ...): its window manager keeps no pointer settings, so the X
// devices themselves are the session's.
#include "backends/session_names.h"

#include <strings.h>

#include <cstdlib>
#include <iterator>
#include <string_view>

namespace hidbackend {
namespace {

// XDG_CURRENT_DESKTOP entries and the session each means. Budgie, Pantheon
// and Unity keep their pointer settings in GNOME's schemas.
struct DesktopEntry {
    const char *entry;
    const char *session;
};
constexpr DesktopEntry kDesktopEntries[] = {
    {"GNOME", "gnome"},   {"Budgie", "gnome"}, {"Pantheon", "gnome"}, {"Unity", "gnome"},
    {"X-Cinnamon", "cinnamon"}, {"Cinnamon", "cinnamon"}, {"MATE", "mate"},
    {"XFCE", "xfce"},     {"KDE", "kde"},         {"LXQt", "lxqt"},
};

const SessionName *desktopSession(std::string_view entry) {
    for (const DesktopEntry &known : kDesktopEntries) {
        if (entry.size() == std::string_view(known.entry).size() &&
            strncasecmp(entry.data(), known.entry, entry.size()) == 0)
            return sessionNamed(known.session);
    }
    return nullptr;
}

const SessionName *sessionOfDesktopList(std::string_view list) {
    while (!list.empty()) {
        size_t colon = list.find(':');
        if (const SessionName *found = desktopSession(list.substr(0, colon))) return found;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return nullptr;
}

BackendChoice automaticChoice() {
    BackendChoice choice;
    const char *sway = std::getenv("SWAYSOCK");
    if (sway && *sway) {
        choice.kind = BackendChoice::Kind::Session;
        choice.session = sessionNamed("sway");
        choice.variable = "SWAYSOCK";
        choice.value = sway;
        return choice;
    }
    const char *desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktops && *desktops) {
        choice.variable = "XDG_CURRENT_DESKTOP";
        choice.value = desktops;
        if (const SessionName *found = sessionOfDesktopList(desktops)) {
            choice.kind = BackendChoice::Kind::Session;
            choice.session = found;
            return choice;
        }
    }
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if (display && *display && !(wayland && *wayland)) {
        choice.kind = BackendChoice::Kind::Session;
        choice.session = sessionNamed("x11");
        choice.variable = "DISPLAY";
        choice.value = display;
    }
    return choice;
}

}  // namespace

const SessionName *sessionNamed(const std::string &name) {
    std::string_view wanted = name;
    for (const SessionAlias &alias : kSessionAliases)
        if (wanted == alias.alias) wanted = alias.session;
    for (const SessionName &session : kSessions)
        if (wanted == session.name) return &session;
    return nullptr;
}

BackendChoice chooseBackend() {
    const char *named = std::getenv("HIDPREFS_EVENT_SYSTEM");
    if (!named || !*named || std::string_view(named) == "auto") return automaticChoice();
    BackendChoice choice;
    choice.automatic = false;
    choice.variable = "HIDPREFS_EVENT_SYSTEM";
    choice.value = named;
    if (std::string_view(named) == "local") {
        choice.kind = BackendChoice::Kind::Local;
    } else if (const SessionName *session = sessionNamed(named)) {
        choice.kind = BackendChoice::Kind::Session;
        choice.session = session;
    } else {
        choice.kind = BackendChoice::Kind::Unknown;
    }
    return choice;
}

std::string choiceReason(const BackendChoice &choice) {
    std::string setting = choice.variable ? std::string(choice.variable) + "=" + choice.value : "";
    if (!choice.automatic) return setting;
    if (choice.kind == BackendChoice::Kind::Session) return "auto: " + setting;
    if (choice.variable)
        return "auto: no session found (" + setting + " names none that hidprefs serves)";
    return "auto: no session found";
}

}  // namespace hidbackend
