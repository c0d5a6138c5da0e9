// SPDX-License-Identifier: MIT
// The later sessions end to end, through the platform's loader and `auto`:
// the built command, in processes of its own, finds each session from the
// environment alone, sets tapping where that session keeps it (read back by
// a program of the session's own), reads two-finger scrolling as the session
// holds it though hidprefs never set it, says in `status` which backend
// serves and why, and its monitor tells a change made by another hidprefs process
// and one made in the session. The program runs itself on a private session
// bus in a fresh home (tests/support/private_bus.h).
//
//   kde   XDG_CURRENT_DESKTOP=KDE, no KWin: kcminputrc, read by kreadconfig5
//   sway  SWAYSOCK of a real headless sway: the commands sway says it handled
//   xfce  XDG_CURRENT_DESKTOP=XFCE, an Xvfb touchpad, xfconfd activated on the
//         bus: the pointers channel, read by xfconf-query
//   x11   DISPLAY alone, an Xvfb touchpad: its device property, read by xinput
//
// And a real i3 on an Xvfb runs the command itself, under the environment a
// display manager gives it, to show that `auto` takes that for plain X11.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "headless_sway.h"
#include "private_bus.h"
#include "spawned_program.h"
#include "temp_env.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;
using hidtest::EnvChange;
using hidtest::ProgramRun;
using hidtest::runProgram;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A session brought up for one case.
class Session {
public:
    virtual ~Session() = default;
    // Empty when the session runs; else why it cannot here.
    virtual std::string start() = 0;
    // What the command runs with, beside the private home: all `auto` sees.
    virtual std::vector<EnvChange> environment() const = 0;
    // What the session holds for tapping, read by a program of its own.
    virtual std::string tapping() = 0;
    // A command that turns tapping off in the session, as its own tools do;
    // empty when this session cannot show one here.
    virtual std::vector<std::string> tappingOffInSession() const { return {}; }
    // What `hidprefs scroll` says once the session holds two-finger
    // scrolling on, which hidprefs never set; the command of the session's
    // own tools that puts it so, empty when it is so from the start. Nothing
    // when this session cannot show a setting here.
    struct Held {
        std::vector<std::string> command;
        std::string scroll;
    };
    virtual std::optional<Held> scrollingOnInSession() const { return std::nullopt; }
};

class Kde : public Session {
public:
    std::string start() override {
        if (!hidtest::programFound("kreadconfig5") || !hidtest::programFound("kwriteconfig5"))
            return "kreadconfig5 and kwriteconfig5 are not installed (package libkf5config-bin)";
        return {};
    }
    std::vector<EnvChange> environment() const override {
        return {{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "5"}};
    }
    // KWin keeps a touchpad without a group of its own in the defaults group.
    std::string tapping() override {
        ProgramRun read = runProgram({"kreadconfig5", "--file", "kcminputrc", "--group", "Libinput",
                                      "--group", "Defaults", "--group", "Touchpad", "--key",
                                      "TapToClick"});
        return read.status == 0 ? trimmed(read.out) : "kreadconfig5 failed: " + read.err;
    }
    std::vector<std::string> tappingOffInSession() const override {
        return {"kwriteconfig5", "--file",   "kcminputrc", "--group", "Libinput", "--group",
                "Defaults",      "--group",  "Touchpad",   "--key",   "TapToClick", "--type",
                "bool",          "false"};
    }
    std::optional<Held> scrollingOnInSession() const override {
        return Held{{"kwriteconfig5", "--file", "kcminputrc", "--group", "Libinput", "--group",
                     "Defaults", "--group", "Touchpad", "--key", "ScrollMethod", "1"},
                    "scroll  1 (vertical)"};
    }
};

class Sway : public Session {
public:
    std::string start() override {
        std::string why;
        return sway_.start(&why) ? std::string() : why;
    }
    std::vector<EnvChange> environment() const override { return {{"SWAYSOCK", sway_.socket()}}; }
    // A headless sway has no devices to show a setting on; what it took is
    // in its log.
    std::string tapping() override {
        for (const std::string &command : sway_.handledCommands())
            if (command.rfind("input type:touchpad tap ", 0) == 0) return command;
        return "(no tap command)";
    }
    // With no devices sway sends no input events: a change made in sway
    // cannot be shown here (the module's own test shows its events against
    // a stand-in).

private:
    hidtest::HeadlessSway sway_;
};

class Xfce : public Session {
public:
    ~Xfce() override {
        // The bus started xfconfd for the command, and xfconfd writes its
        // files as it ends: ended now, before the private home is removed.
        ProgramRun reply = runProgram({"gdbus", "call", "--session", "--dest",
                                       "org.freedesktop.DBus", "--object-path",
                                       "/org/freedesktop/DBus", "--method",
                                       "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                       "org.xfce.Xfconf"});
        pid_t xfconfd = reply.status == 0 ? std::atoi(reply.out.c_str() + reply.out.find(' ') + 1)
                                          : -1;
        if (xfconfd > 0 && kill(xfconfd, SIGTERM) == 0)
            for (int i = 0; i < 500 && kill(xfconfd, 0) == 0; ++i)
                std::this_thread::sleep_for(10ms);
    }

    std::string start() override {
        for (const char *program : {"Xvfb", "xinput", "xfconf-query", "gdbus"})
            if (!hidtest::programFound(program))
                return std::string(program) +
                       " is not installed (packages xvfb, xinput, xfconf, libglib2.0-bin)";
        // Listening on the abstract socket alone, Xvfb makes no folder of X
        // sockets in the temporary folder, which would stay behind it.
        xvfb_ = std::make_unique<hidtest::SpawnedProgram>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp",
                                     "-nolisten", "unix"},
            hidtest::environmentWith({}), log_ / "xvfb.log", 3);
        std::optional<std::string> number = xvfb_->readLine(20s);
        if (!number) return "Xvfb cannot start here";
        display_ = ":" + *number;
        // The X server's own mouse, given the libinput driver's properties of
        // a touchpad (a real X server shows one so).
        const std::pair<const char *, std::vector<std::string>> properties[] = {
            {"libinput Tapping Enabled", {"0"}},
            {"libinput Tapping Drag Enabled", {"0"}},
            {"libinput Tapping Drag Lock Enabled", {"0"}},
            {"libinput Scroll Method Enabled", {"1", "0", "0"}},
            {"libinput Click Method Enabled", {"1", "0"}},
            {"libinput Disable While Typing Enabled", {"0"}},
        };
        for (const auto &[name, items] : properties) {
            std::vector<std::string> command{"xinput",     "set-prop",   "--type=int",
                                             "--format=8", "Xvfb mouse", name};
            command.insert(command.end(), items.begin(), items.end());
            ProgramRun set = runProgram(command, {{"DISPLAY", display_}});
            if (set.status != 0) return "xinput cannot set " + std::string(name) + ": " + set.err;
        }
        return {};
    }
    std::vector<EnvChange> environment() const override {
        return {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DISPLAY", display_}};
    }
    std::string tapping() override {
        ProgramRun read = runProgram({"xfconf-query", "-c", "pointers", "-p", kTapping});
        return read.status == 0 ? trimmed(read.out) : "xfconf-query failed: " + read.err;
    }
    std::vector<std::string> tappingOffInSession() const override {
        return {"xfconf-query", "-c", "pointers", "-p", kTapping, "-s", "0"};
    }
    // The touchpad scrolls with two fingers from the start (see start()).
    std::optional<Held> scrollingOnInSession() const override {
        return Held{{}, "scroll  1 (vertical)"};
    }

private:
    static constexpr char kTapping[] = "/Xvfb_mouse/Properties/libinput_Tapping_Enabled";

    hidtest::TempDir log_;
    std::unique_ptr<hidtest::SpawnedProgram> xvfb_;
    std::string display_;
};

// A plain X session: the X server and nothing between it and the command.
class X11 : public Session {
public:
    std::string start() override {
        // The touchpad scrolls with two fingers from the start.
        return x_.start(log_.path(), {{kTouchpad, "libinput Tapping Enabled", "0"},
                                      {kTouchpad, "libinput Tapping Drag Enabled", "0"},
                                      {kTouchpad, "libinput Tapping Drag Lock Enabled", "0"},
                                      {kTouchpad, "libinput Scroll Method Enabled", "1, 0, 0"}});
    }
    std::vector<EnvChange> environment() const override {
        return {{"DISPLAY", x_.display()}, {"XDG_CURRENT_DESKTOP", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt}};
    }
    std::string tapping() override { return x_.property(kTouchpad, "libinput Tapping Enabled"); }
    std::vector<std::string> tappingOffInSession() const override {
        return {"xinput", "set-prop", kTouchpad, "libinput Tapping Enabled", "0"};
    }
    std::optional<Held> scrollingOnInSession() const override {
        return Held{{}, "scroll  1 (vertical)"};
    }

private:
    static constexpr char kTouchpad[] = "Xvfb mouse";
    hidtest::TempDir log_;
    hidtest::XServer x_;
};

struct SessionCase {
    const char *name;                           // the backend that serves
    std::unique_ptr<Session> (*make)();
    const char *tapOn;                          // what the session's own program reads then
    std::string (*reason)(const Session &);     // `status`'s why
};

void PrintTo(const SessionCase &c, std::ostream *out) { *out << c.name; }

std::string variable(const Session &session, const char *name) {
    for (const auto &[variable, value] : session.environment())
        if (variable == name && value) return std::string(name) + "=" + *value;
    return "(none)";
}

const SessionCase kCases[] = {
    {"kde", [] { return std::unique_ptr<Session>(new Kde); }, "true",
     [](const Session &s) { return "auto: " + variable(s, "XDG_CURRENT_DESKTOP"); }},
    {"sway", [] { return std::unique_ptr<Session>(new Sway); }, "input type:touchpad tap enabled",
     [](const Session &s) { return "auto: " + variable(s, "SWAYSOCK"); }},
    {"xfce", [] { return std::unique_ptr<Session>(new Xfce); }, "1",
     [](const Session &s) { return "auto: " + variable(s, "XDG_CURRENT_DESKTOP"); }},
    {"x11", [] { return std::unique_ptr<Session>(new X11); }, "1",
     [](const Session &s) { return "auto: " + variable(s, "DISPLAY"); }},
};

class EndToEnd : public ::testing::TestWithParam<SessionCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(hidtest::privateBusRoot()) << "runs on its own private bus";
        session_ = GetParam().make();
        std::string why = session_->start();
        if (!why.empty()) GTEST_SKIP() << GetParam().name << " cannot run here: " << why;
        env_ = session_->environment();
        env_.push_back({"HIDPREFS_EVENT_SYSTEM_DIR", state_.path()});
    }

    ProgramRun command(std::vector<std::string> args) {
        args.insert(args.begin(), HIDPREFS_COMMAND);
        return runProgram(args, env_);
    }

    hidtest::TempDir state_;
    std::unique_ptr<Session> session_;
    std::vector<EnvChange> env_;
};

TEST_P(EndToEnd, TheCommandFindsTheSessionSetsItAndWatchesIt) {
    const SessionCase &c = GetParam();
    ProgramRun tap = command({"tap", "2"});
    ASSERT_EQ(tap.status, 0) << tap.err;
    EXPECT_EQ(session_->tapping(), c.tapOn);
    ProgramRun read = command({"tap"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(trimmed(read.out), "tap  2 (clicking, dragging)") << read.err;
    if (std::optional<Session::Held> held = session_->scrollingOnInSession()) {
        if (!held->command.empty()) {
            ProgramRun put = runProgram(held->command, env_);
            ASSERT_EQ(put.status, 0) << put.err;
        }
        ProgramRun scroll = command({"scroll"});
        EXPECT_EQ(scroll.status, 0) << scroll.err;
        EXPECT_EQ(trimmed(scroll.out), held->scroll) << scroll.err;
    }

    ProgramRun status = command({"status", "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    nlohmann::json shown = nlohmann::json::parse(status.out, nullptr, false);
    ASSERT_FALSE(shown.is_discarded()) << status.out;
    EXPECT_EQ(shown.value("backend", ""), c.name) << status.out;
    EXPECT_EQ(shown.value("backendReason", ""), c.reason(*session_)) << status.out;

    // The monitor, under the same session: once it watches, a change of the
    // local state by another hidprefs process is a line, and so is one made
    // in the session.
    hidtest::SpawnedProgram monitor({HIDPREFS_COMMAND, "monitor"}, hidtest::environmentWith(env_),
                                    state_ / "monitor.log", 1);
    ASSERT_TRUE(hidtest::waitForInotify(monitor.pid(), 10s)) << "the monitor never watched";
    auto next = [&] { return monitor.readLine(1s).value_or("(no line within a second)"); };
    ProgramRun mode = command({"--backend", "local", "button-mode", "-3"});
    ASSERT_EQ(mode.status, 0) << mode.err;
    EXPECT_EQ(next(), "button-mode -3");
    std::vector<std::string> off = session_->tappingOffInSession();
    if (!off.empty()) {
        ProgramRun changed = runProgram(off, env_);
        ASSERT_EQ(changed.status, 0) << changed.err;
        EXPECT_EQ(next(), "tap 0 (off)");
    }
    EXPECT_FALSE(monitor.ended()) << "the monitor ended while it watched";
}

// i3 keeps no pointer settings: under it the X devices are the session's.
// i3 runs the command as it runs any program (its exec), with the
// environment it was started with, as a display manager starts it
// (XDG_CURRENT_DESKTOP from its session file's DesktopNames).
TEST(PlainX11, UnderARealI3AutoServesX11) {
    ASSERT_TRUE(hidtest::privateBusRoot()) << "runs on its own private bus";
    for (const char *program : {"i3", "i3-msg"})
        if (!hidtest::programFound(program))
            GTEST_SKIP() << program << " is not installed (package i3-wm)";
    hidtest::TempDir dir;
    hidtest::XServer x;
    // A touchpad as the driver presents one: tapping with its dragging and drag
    // lock, each of which a tap level sets.
    std::string why = x.start(dir.path(), {{"Xvfb mouse", "libinput Tapping Enabled", "0"},
                                           {"Xvfb mouse", "libinput Tapping Drag Enabled", "0"},
                                           {"Xvfb mouse", "libinput Tapping Drag Lock Enabled", "0"}});
    if (!why.empty()) GTEST_SKIP() << why;
    std::string socket = dir / "i3.sock";
    {
        std::ofstream config(dir / "i3.config");
        config << "ipc-socket " << socket << "\n";
    }
    hidtest::SpawnedProgram i3(
        {"i3", "-c", dir / "i3.config"},
        hidtest::environmentWith({{"DISPLAY", x.display()},
                                  {"XDG_CURRENT_DESKTOP", "i3"},
                                  {"XDG_SESSION_TYPE", "x11"},
                                  {"WAYLAND_DISPLAY", std::nullopt},
                                  {"HIDPREFS_EVENT_SYSTEM_DIR", dir / "state"}}),
        dir / "i3.log");
    auto deadline = std::chrono::steady_clock::now() + 20s;
    auto i3msg = [&](const std::string &command) {
        return runProgram({"i3-msg", "-s", socket, command});
    };
    while (i3msg("nop").status != 0 && !i3.ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(i3msg("nop").status, 0) << "i3 did not answer on " << socket;
    // What i3 runs: a script, since i3 takes `;` between its own commands.
    std::string out = dir / "out", done = dir / "done", script = dir / "run.sh";
    std::ofstream(script) << HIDPREFS_COMMAND << " tap 1 > " << out << " && " << HIDPREFS_COMMAND
                          << " status --json >> " << out << "; touch " << done << "\n";
    ProgramRun exec = i3msg("exec sh " + script);
    ASSERT_EQ(exec.status, 0) << exec.out << exec.err;
    deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(done)) << "i3 did not run the command";
    std::ifstream file(out);
    std::string tapLine;
    std::getline(file, tapLine);
    EXPECT_EQ(tapLine, "tap  1 (clicking)");
    nlohmann::json shown = nlohmann::json::parse(file, nullptr, false);
    ASSERT_FALSE(shown.is_discarded());
    EXPECT_EQ(shown.value("backend", ""), "x11");
    EXPECT_EQ(shown.value("backendReason", ""), "auto: DISPLAY=" + x.display());
    EXPECT_EQ(x.property("Xvfb mouse", "libinput Tapping Enabled"), "1");
}

INSTANTIATE_TEST_SUITE_P(Sessions, EndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SessionCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace

int main(int argc, char **argv) {
    if (!hidtest::privateBusRoot()) {
        int status = hidtest::runOnPrivateBus(argc, argv);
        if (status >= 0) return status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
