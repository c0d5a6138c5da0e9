// SPDX-License-Identifier: MIT
// Which backend serves: HIDPREFS_EVENT_SYSTEM's names, `auto`'s reading of
// the environment for every session, and a session that cannot be reached.
// What a reached session then does is gsettings_session_test's (and each
// module's own tests').
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/property_value.h>

#include "log_capture.h"
#include "owned_value.h"
#include "private_bus.h"
#include "temp_env.h"

namespace {

namespace fs = std::filesystem;
using hidtest::lookup;
using hidtest::Owned;
using hidtest::ScopedEnv;

std::string text(PropertyValueRef value) {
    const char *chars = stringGetCString(value);
    return chars ? chars : "(none)";
}

class SessionChoice : public ::testing::Test {
protected:
    void SetUp() override { hidEventSystemSetBackend(nullptr); }

    hidtest::TempDir dir_;
    ScopedEnv state_{"HIDPREFS_EVENT_SYSTEM_DIR", dir_ / "state"};
    // Nothing of the session the suite runs in decides for a case.
    ScopedEnv backend_{"HIDPREFS_EVENT_SYSTEM", nullptr};
    ScopedEnv desktops_{"XDG_CURRENT_DESKTOP", nullptr};
    ScopedEnv sway_{"SWAYSOCK", nullptr};
    ScopedEnv display_{"DISPLAY", nullptr};
    ScopedEnv wayland_{"WAYLAND_DISPLAY", nullptr};
    // A session module opened here finds no session bus and no compositor.
    ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
};

// Under auto each session of the table is found from its signal. Whether
// it is then reached depends on the session (its module, its schemas, its
// socket); either way what auto found is said: in the reason when it is
// reached, in the one line that says why when it is not.
TEST_F(SessionChoice, AutoFindsEverySessionFromTheEnvironment) {
    struct Case {
        const char *desktops;  // XDG_CURRENT_DESKTOP, nullptr: unset
        const char *sway;      // SWAYSOCK, nullptr: unset
        const char *session;
        const char *reason;
    } cases[] = {
        {"GNOME", nullptr, "gnome", "auto: XDG_CURRENT_DESKTOP=GNOME"},
        {"ubuntu:GNOME", nullptr, "gnome", "auto: XDG_CURRENT_DESKTOP=ubuntu:GNOME"},
        {"Pantheon", nullptr, "gnome", "auto: XDG_CURRENT_DESKTOP=Pantheon"},
        {"Unity:Unity7:ubuntu", nullptr, "gnome", "auto: XDG_CURRENT_DESKTOP=Unity:Unity7:ubuntu"},
        {"X-Cinnamon", nullptr, "cinnamon", "auto: XDG_CURRENT_DESKTOP=X-Cinnamon"},
        {"mate", nullptr, "mate", "auto: XDG_CURRENT_DESKTOP=mate"},
        {"KDE", nullptr, "kde", "auto: XDG_CURRENT_DESKTOP=KDE"},
        {"XFCE", nullptr, "xfce", "auto: XDG_CURRENT_DESKTOP=XFCE"},
        {"LXQt", nullptr, "lxqt", "auto: XDG_CURRENT_DESKTOP=LXQt"},
        {"sway", "/nonexistent/sway.sock", "sway", "auto: SWAYSOCK=/nonexistent/sway.sock"},
        // The compositor that owns the socket applies the settings, whatever
        // the programs are told.
        {"GNOME", "/nonexistent/sway.sock", "sway", "auto: SWAYSOCK=/nonexistent/sway.sock"},
    };
    std::vector<std::string> said;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        ScopedEnv desktops("XDG_CURRENT_DESKTOP", c.desktops);
        ScopedEnv sway("SWAYSOCK", c.sway);
        // A session found that cannot be reached here leaves the event
        // system unavailable, as when it is named: no other backend serves,
        // and the session found is said (once a process: maybe by an
        // earlier case).
        hidtest::StderrCapture captured;
        Owned state(hidEventSystemCopyState());
        for (const std::string &line : captured.lines()) said.push_back(line);
        if (!state.value) {
            EXPECT_EQ(openEventStatus(), 0u);
            std::string named =
                std::string("hidprefs: the ") + c.session + " session cannot be reached: ";
            EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string &line) {
                return hidtest::consoleMessage(line).rfind(named, 0) == 0;
            })) << named;
            continue;
        }
        EXPECT_EQ(text(lookup(state, "backend")), c.session);
        EXPECT_EQ(text(lookup(state, "backendReason")), c.reason);
    }
}

TEST_F(SessionChoice, WithoutASessionTheLocalStateServes) {
    // A desktop named that no backend serves is named in the state too, so
    // that a caller can say what it sets is kept by hidprefs alone.
    struct Case {
        const char *desktops;
        const char *reason;
        const char *unserved;  // nullptr: not in the state
    } cases[] = {
        {nullptr, "auto: no session found", nullptr},
        {"", "auto: no session found", nullptr},
        {"Hyprland",
         "auto: no session found (XDG_CURRENT_DESKTOP=Hyprland names none that hidprefs serves)",
         "Hyprland"},
        {"GNOMEish:KDE5",
         "auto: no session found (XDG_CURRENT_DESKTOP=GNOMEish:KDE5 names none that hidprefs "
         "serves)",
         "GNOMEish:KDE5"},
    };
    for (const char *named : {(const char *)nullptr, "", "auto"}) {
        ScopedEnv backend("HIDPREFS_EVENT_SYSTEM", named);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(named ? named : "(unset)") + " " +
                         (c.desktops ? c.desktops : "(unset)"));
            ScopedEnv desktops("XDG_CURRENT_DESKTOP", c.desktops);
            Owned state(hidEventSystemCopyState());
            EXPECT_EQ(text(lookup(state, "backend")), "local");
            EXPECT_EQ(text(lookup(state, "backendReason")), c.reason);
            if (c.unserved)
                EXPECT_EQ(text(lookup(state, "unservedDesktop")), c.unserved);
            else
                EXPECT_EQ(lookup(state, "unservedDesktop"), nullptr);
        }
    }
    // Named outright, the local backend is what was asked for.
    ScopedEnv desktops("XDG_CURRENT_DESKTOP", "Hyprland");
    ScopedEnv backend("HIDPREFS_EVENT_SYSTEM", "local");
    Owned state(hidEventSystemCopyState());
    EXPECT_EQ(lookup(state, "unservedDesktop"), nullptr);
}

// An X display with no Wayland session is a plain X session unless the
// desktop list names a session hidprefs serves; this display is not there,
// so the x11 session found cannot be reached: the event system is
// unavailable, as when x11 is named, and that is said once.
TEST_F(SessionChoice, AutoTakesAnXDisplayWithoutAServedDesktopForPlainX11) {
    const struct {
        const char *desktops;
        const char *wayland;
        const char *reason;  // nullptr: a reason that is no x11's
    } cases[] = {
        {nullptr, nullptr, "auto: DISPLAY=:4095"},
        {"i3", nullptr, "auto: DISPLAY=:4095"},
        {"openbox:GNOMEish", nullptr, "auto: DISPLAY=:4095"},
        {nullptr, "wayland-1", nullptr},
        {"Hyprland", "wayland-1", nullptr},
        {"XFCE", nullptr, nullptr},
    };
    ScopedEnv display("DISPLAY", ":4095");
    hidtest::StderrCapture captured;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.desktops ? c.desktops : "(unset)") + " " +
                     (c.wayland ? c.wayland : "(unset)"));
        ScopedEnv desktops("XDG_CURRENT_DESKTOP", c.desktops);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        Owned state(hidEventSystemCopyState());
        std::string reason = text(lookup(state, "backendReason"));
        if (!c.reason) {
            EXPECT_EQ(reason.find("x11"), std::string::npos) << reason;
            continue;
        }
        EXPECT_EQ(state.value, nullptr) << reason;
        EXPECT_EQ(openEventStatus(), 0u);
    }
    int said = 0;
    for (const std::string &line : captured.lines())
        said += hidtest::consoleMessage(line).starts_with(
            "hidprefs: the x11 session cannot be reached: the X display :4095 cannot be opened; ");
    EXPECT_EQ(said, 1) << "the unreachable x11 session is said once";
}

TEST_F(SessionChoice, ANamedBackendIsTakenOutright) {
    ScopedEnv desktops("XDG_CURRENT_DESKTOP", "GNOME");
    {
        ScopedEnv backend("HIDPREFS_EVENT_SYSTEM", "local");
        Owned state(hidEventSystemCopyState());
        EXPECT_EQ(text(lookup(state, "backend")), "local");
        EXPECT_EQ(text(lookup(state, "backendReason")), "HIDPREFS_EVENT_SYSTEM=local");
    }
    // A name that is no backend's leaves the event system unavailable, as
    // does a session named outright that cannot be reached (sway without
    // its socket): the caller asked for that one and nothing else.
    for (const char *name : {"bogus", "GNOME", "Local", "desktop ", "sway"}) {
        SCOPED_TRACE(name);
        ScopedEnv backend("HIDPREFS_EVENT_SYSTEM", name);
        EXPECT_EQ(openEventStatus(), 0u);
        EXPECT_EQ(hidEventSystemCopyState(), nullptr);
    }
    // Every session's name, and "desktop" for gnome: served by that session
    // or unavailable, never by another backend.
    const std::pair<const char *, const char *> names[] = {
        {"gnome", "gnome"}, {"desktop", "gnome"}, {"cinnamon", "cinnamon"}, {"mate", "mate"},
        {"kde", "kde"},     {"sway", "sway"},     {"xfce", "xfce"},
        {"lxqt", "lxqt"},   {"x11", "x11"}};
    for (const auto &[name, session] : names) {
        SCOPED_TRACE(name);
        ScopedEnv backend("HIDPREFS_EVENT_SYSTEM", name);
        Owned state(hidEventSystemCopyState());
        if (!state.value) {
            EXPECT_EQ(openEventStatus(), 0u);
            continue;
        }
        EXPECT_EQ(text(lookup(state, "backend")), session);
        EXPECT_EQ(text(lookup(state, "backendReason")),
                  std::string("HIDPREFS_EVENT_SYSTEM=") + name);
    }
}

// The modules are opened only from beside the platform library that was
// loaded: a copy of the library in a folder of its own finds none, whatever
// the build tree holds, and the session is said not to be reached.
TEST_F(SessionChoice, ModulesComeOnlyFromBesideThePlatformLibrary) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&openEventStatus), &info), 0);
    fs::path alone = dir_ / "alone";
    fs::create_directories(alone);
    fs::copy_file(info.dli_fname, alone / fs::path(info.dli_fname).filename());
    std::string expected = "its module " + alone.string() +
                           "/hidprefs-1/sessions/gsettings.so is not installed (Debian package "
                           "libhidprefs1-session-gsettings; in a build, cmake "
                           "-DHIDPREFS_SESSION_GSETTINGS=ON with its libraries installed)";
    const std::string said = "hidprefs: the gnome session cannot be reached: " + expected +
                             "; its settings are refused (HIDPREFS_EVENT_SYSTEM=local keeps them "
                             "in hidprefs alone)\n";
    hidtest::ProgramRun automatic = hidtest::runProgram(
        {SESSION_PROBE, "set", "Clicking", "1"},
        {{"LD_LIBRARY_PATH", alone.string()}, {"XDG_CURRENT_DESKTOP", "GNOME"}});
    EXPECT_EQ(automatic.status, 2) << automatic.out;
    EXPECT_NE(automatic.err.find(said), std::string::npos) << automatic.err;

    hidtest::ProgramRun named = hidtest::runProgram(
        {SESSION_PROBE}, {{"LD_LIBRARY_PATH", alone.string()}, {"HIDPREFS_EVENT_SYSTEM", "gnome"}});
    EXPECT_EQ(named.status, 2);
    EXPECT_NE(named.err.find(said), std::string::npos) << named.err;
}

}  // namespace
