// SPDX-License-Identifier: MIT
// The xfce session module against the real programs: an Xvfb whose mouse is
// given the libinput driver's properties (a touchpad as the X server shows
// one), a session bus of the test's own with xfconfd on it, and xfsettingsd
// applying xfconf's changes to the X device. What the module wrote is read
// back from the device with xinput and from xfconf with xfconf-query, two
// programs that share no code with it.
#include <gtest/gtest.h>

#ifndef XFCE_SESSION_MODULE
// Drives the Xfce session module through its function table and checks each result with separate
// programs, or skips the suite when the module was not built. XfceDisplay starts an X server with
// a pretend touchpad, XfceSession adds a private bus, xfsettingsd and an opened module, and the
// fixtures derived from it change one condition each. A value travels from the module to xfconf,
// from there through xfsettingsd to the X device, so device checks wait with a deadline. The
// module's messages and notes land in the global host, which SetUp renews. Teardown runs
// backwards: module, daemon, bus, X server, folder.
TEST(XfceSession, Module) {
    GTEST_SKIP() << "the xfce session module is not built (it needs libx11-dev and libxi-dev)";
}
#else

#include <dlfcn.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include <hidprefs/platform/event_system.h>

#include "session_module.h"
#include "owned_value.h"
#include "session_module_loader.h"
#include "spawned_program.h"
#include "temp_env.h"

using namespace std::chrono_literals;
using hidtest::runProgram;
using hidtest::ScopedEnv;
using hidtest::SpawnedProgram;
using hidtest::TempDir;

namespace {

constexpr char kTouchpad[] = "Xvfb mouse";
// The name under which the touchpad's settings lie in xfconf: the device name with its space
// turned into an underscore, so a key reads /Xvfb_mouse/Properties/libinput_Tapping_Enabled.
constexpr char kTouchpadNode[] = "Xvfb_mouse";
// Another device with libinput properties but no tapping: a mouse, which no
// trackpad setting may change.
constexpr char kMouse[] = "Virtual core XTEST pointer";

// One property to create on a device before a test. The items are kept as text because they serve
// twice: words() splits them into arguments for xinput set-prop, and they are compared unchanged
// with what deviceProperty() returns.
struct DeviceProperty {
    const char *device;
    const char *name;
    const char *items;  // as xinput list-props prints them
};

// The touchpad as the driver would show it before the user's first change:
// edge scrolling and no click method chosen, the driver's defaults beside.
const DeviceProperty kDevices[] = {
    {kTouchpad, "libinput Tapping Enabled", "0"},
    {kTouchpad, "libinput Tapping Drag Enabled", "0"},
    {kTouchpad, "libinput Tapping Drag Lock Enabled", "0"},
    {kTouchpad, "libinput Scroll Method Enabled", "0, 1, 0"},
    {kTouchpad, "libinput Scroll Methods Available", "1, 1, 0"},
    {kTouchpad, "libinput Scroll Method Enabled Default", "1, 0, 0"},
    {kTouchpad, "libinput Horizontal Scroll Enabled", "1"},
    {kTouchpad, "libinput Click Method Enabled", "0, 0"},
    {kTouchpad, "libinput Click Methods Available", "1, 1"},
    {kTouchpad, "libinput Click Method Enabled Default", "1, 0"},
    {kTouchpad, "libinput Disable While Typing Enabled", "0"},
    {kTouchpad, "libinput Send Events Mode Enabled", "0, 0"},
    {kTouchpad, "libinput Send Events Modes Available", "1, 1"},
    {kMouse, "libinput Horizontal Scroll Enabled", "1"},
    {kMouse, "libinput Scroll Method Enabled", "0, 0, 1"},
    {kMouse, "libinput Scroll Methods Available", "0, 0, 1"},
    {kMouse, "libinput Send Events Mode Enabled", "0, 0"},
    {kMouse, "libinput Send Events Modes Available", "1, 0"},
};

// The platform's side of the module boundary, as the test plays it.
struct Host {
    // Lines the module reported, in order. Several tests ask for exactly one line, so a call with
    // many failing values must not report each of them.
    std::vector<std::string> said;
    // Keyed by module and key joined with a slash. The module keeps the scroll or click method it
    // replaced here, to bring it back when the setting is turned off.
    std::map<std::string, std::string> notes;
    // Set to false, it makes writeNote fail, so a test can see what the module does when it cannot
    // record the method it is about to replace.
    bool notesWritable = true;
} host;

void say(void *, const char *line) { host.said.emplace_back(line); }

// A missing note returns false and leaves the buffer untouched. A note longer than the buffer is
// cut to fit and still ends in a zero byte, as snprintf does.
bool readNote(const char *module, const char *key, char *buffer, size_t size) {
    auto found = host.notes.find(std::string(module) + "/" + key);
    if (found == host.notes.end()) return false;
    snprintf(buffer, size, "%s", found->second.c_str());
    return true;
}

// A null value erases the note, which is how the notes can be empty again after a setting was
// turned on and off. The refusal comes first, so a failed write leaves the stored notes as they
// were.
HIDStatus writeNote(const char *module, const char *key, const char *value) {
    if (!host.notesWritable) return HID_STATUS_ERROR;
    std::string name = std::string(module) + "/" + key;
    if (value)
        host.notes[name] = value;
    else
        host.notes.erase(name);
    return HID_STATUS_SUCCESS;
}

// The leading size tells the module how large this table is. The null after it is the pointer
// handed back to say(), which ignores it because the state lives in the global host.
const HIDSessionHost kHost = {sizeof(HIDSessionHost), nullptr, say, readNote, writeNote};

// Loads the module on the first call and keeps the table for the whole process, a null result
// included. Initialising a local static is thread safe, which matters because Watcher calls this
// from its own thread as well.
const HIDSessionModule *module() {
    static const HIDSessionModule *table = hidtest::loadSessionModule(XFCE_SESSION_MODULE);
    return table;
}

// A file that cannot be opened gives an empty string, so a failure message can include a log that
// was never written.
std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at commas and drops the leading blanks of each part: "0, 1, 0" becomes 0, 1 and 0. Every
// part needs a character other than a blank, or substr would throw.
std::vector<std::string> words(const char *items) {
    std::vector<std::string> out;
    std::stringstream in(items);
    std::string word;
    while (std::getline(in, word, ',')) out.push_back(word.substr(word.find_first_not_of(' ')));
    return out;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// One integer of an XSETTINGS block (byte order, serial, count, then per
// setting: type, name, serial, value; every part padded to 4 bytes).
std::optional<int32_t> xsettingsInteger(std::string_view block, std::string_view name) {
    // The fixed header takes 12 bytes: the byte order with three bytes of padding, a 4-byte serial
    // and a 4-byte count. Anything shorter has no count to read.
    if (block.size() < 12) return std::nullopt;
    bool msbFirst = block[0] == 1;
    // Builds a number from its most significant byte down, whichever order the block uses. The
    // bytes 00 00 01 C2 in a block that begins with 1, or C2 01 00 00 in the other order, both
    // give 450. It checks no bounds itself, so the caller must know that the bytes are there.
    auto number = [&](size_t at, size_t width) -> uint32_t {
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            auto byte = static_cast<uint8_t>(block[at + (msbFirst ? i : width - 1 - i)]);
            value = value << 8 | byte;
        }
        return value;
    };
    // Rounds up to a multiple of 4. The 19 characters of Net/DoubleClickTime take 20 bytes: 19 + 3
    // is 22, and clearing the two lowest bits leaves 20.
    auto padded = [](size_t length) { return (length + 3) & ~size_t(3); };
    uint32_t count = number(8, 4);
    size_t at = 12;
    // The count comes from the block, so the size is checked as well: each entry needs at least
    // the 4 bytes that hold its type, one unused byte and the length of its name.
    for (uint32_t i = 0; i < count && at + 4 <= block.size(); ++i) {
        uint8_t type = static_cast<uint8_t>(block[at]);
        size_t length = number(at + 2, 2);
        // The padded name and the 4-byte serial after it must fit before the name is cut out.
        if (at + 4 + padded(length) + 4 > block.size()) return std::nullopt;
        std::string_view key = block.substr(at + 4, length);
        // From here the offset stands at the value, whose length depends on the type.
        at += 4 + padded(length) + 4;
        if (type == 0) {
            if (at + 4 > block.size()) return std::nullopt;
            // Only an integer entry can match. A string or colour of the same name is passed over.
            if (key == name) return static_cast<int32_t>(number(at, 4));
            at += 4;
        } else if (type == 1) {
            if (at + 4 > block.size()) return std::nullopt;
            // A string holds its length in 4 bytes and then its padded text. If that length runs
            // past the end of the block, the loop condition stops the search.
            at += 4 + padded(number(at, 4));
        } else if (type == 2) {
            // A colour is four 16-bit channels, 8 bytes without a length.
            at += 8;
        } else {
            // The size of an unknown type is unknown too, so the next entry could not be found and
            // the search ends here.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// What the settings daemon publishes to X programs under `name`.
std::optional<int32_t> publishedSetting(const std::string &display, std::string_view name) {
    // Each call opens a connection of its own and closes it again, so polling sees the current
    // selection owner and holds nothing open between tries.
    Display *x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    // The settings manager of screen 0 owns this selection, and its window carries the block as a
    // property.
    Window owner = XGetSelectionOwner(x, XInternAtom(x, "_XSETTINGS_S0", False));
    Atom settings = XInternAtom(x, "_XSETTINGS_SETTINGS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<int32_t> value;
    // With no owner there is no window to ask, so the test for None must come before the property
    // is read. The length limit counts 4-byte units, so up to 256 KiB are fetched, and with format
    // 8 the returned count is a number of bytes.
    if (owner != None &&
        XGetWindowProperty(x, owner, settings, 0, 1 << 16, False, settings, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 8)
        value = xsettingsInteger(std::string_view(reinterpret_cast<char *>(data), count), name);
    if (data) XFree(data);
    XCloseDisplay(x);
    return value;
}

// An X server with the devices above; DISPLAY points at it while it lives.
class XfceDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh Host drops the messages, the notes and a cleared notesWritable that an earlier
        // test left behind.
        host = Host{};
        ASSERT_NE(module(), nullptr) << "cannot load " << XFCE_SESSION_MODULE << ": " << dlerror();
        for (const char *program :
             {"Xvfb", "xinput", "dbus-run-session", "xfsettingsd", "xfconf-query", "gdbus"})
            if (!hidtest::programFound(program))
                GTEST_SKIP() << program
                             << " is not installed (packages: xvfb, xinput, dbus, "
                                "xfce4-settings, xfconf, libglib2.0-bin)";
        // A session bus leaves its daemons behind when it ends (xfconfd, the
        // bus itself); as their reaper the test sees them gone before it
        // removes the folder they write in.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // The folder holds the logs, the configuration and the runtime folder of everything
        // started below, so it is made first and removed last.
        dir = std::make_unique<TempDir>();
        // These are the folders sessionEnv() points HOME and the XDG variables at, which keeps the
        // programs out of the user's own settings. The runtime folder has to be private to its
        // owner, hence mode 0700.
        for (const char *folder : {"home", "config", "system", "cache", "data", "run"})
            ASSERT_EQ(mkdir((*dir / folder).c_str(), 0700), 0) << folder;
        // Listening on the abstract socket alone, Xvfb makes no folder of X
        // sockets in the temporary folder, which would stay behind it.
        xvfb = std::make_unique<SpawnedProgram>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp",
                                     "-nolisten", "unix"},
            std::vector<std::string>{"PATH=" + path()}, *dir / "xvfb.log", 3);
        std::optional<std::string> number = xvfb->readLine(20s);
        if (!number) GTEST_SKIP() << "Xvfb cannot start here: " << fileText(*dir / "xvfb.log");
        display = ":" + *number;
        // The module runs inside the test process and finds the display through this variable. The
        // spawned programs get theirs from an explicit list.
        displayEnv = std::make_unique<ScopedEnv>("DISPLAY", display);
        for (const DeviceProperty &property : kDevices) {
            // The format and type make xinput create the property as 8-bit integers, since an Xvfb
            // device has no libinput properties to begin with.
            std::vector<std::string> command{"xinput",     "set-prop",      "--type=int",
                                             "--format=8", property.device, property.name};
            for (const std::string &item : words(property.items)) command.push_back(item);
            ASSERT_EQ(xinput(command), 0) << property.device << ": " << property.name;
        }
    }

    // googletest calls this even when SetUp skipped or failed half way, so each pointer may still
    // be null. The server is stopped before reapAll(), which would otherwise wait for it in vain,
    // and the folder goes last because running programs write in it.
    void TearDown() override {
        displayEnv.reset();
        xvfb.reset();
        EXPECT_TRUE(reapAll()) << "a program of the session still runs";
        dir.reset();
    }

    // Waits for every child (and every orphan of theirs) to end.
    static bool reapAll() {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // A positive result means one process was collected and the loop asks again at once,
            // zero means that children still run, and ECHILD means none are left. It collects any
            // child of the process, so the objects that own spawned programs must be gone by then.
            pid_t reaped = waitpid(-1, nullptr, WNOHANG);
            if (reaped < 0 && errno == ECHILD) return true;
            if (reaped == 0) std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static std::string path() {
        const char *path = std::getenv("PATH");
        // An unset or empty PATH falls back to the usual system folders, so the spawned programs
        // can still find what they run.
        return path && *path ? path : "/usr/bin:/bin";
    }

    // Returns the exit status and drops the output, for commands that change a device.
    int xinput(const std::vector<std::string> &command) {
        std::string output;
        return runProgram(command, {"PATH=" + path(), "DISPLAY=" + display}, output);
    }

    // The property's items as xinput list-props prints them ("1, 0, 0"), or
    // "absent".
    std::string deviceProperty(const char *device, const std::string &name) {
        std::string output;
        if (runProgram({"xinput", "list-props", device}, {"PATH=" + path(), "DISPLAY=" + display},
                       output) != 0)
            return "xinput failed";
        // The tab before the name and the bracket after it make the whole name match. Without the
        // bracket, "libinput Scroll Method Enabled" would also match the property whose name goes
        // on with "Default".
        std::string label = "\t" + name + " (";
        size_t at = output.find(label);
        if (at == std::string::npos) return "absent";
        // A line has the form name, id in brackets, colon, tab, items. The search starts at the
        // label and skips the colon and the tab, so only the items up to the line's end remain.
        size_t start = output.find(":\t", at) + 2;
        return output.substr(start, output.find('\n', start) - start);
    }

    // xfsettingsd applies a change when xfconf announces it: wait for it.
    std::string waitForDevice(const char *device, const std::string &name,
                              const std::string &want) {
        // Returns the last value seen even when time runs out, so the caller's comparison shows
        // what the device really held. A device that already has the wanted value returns at once,
        // so a match proves a change only if the value was different before.
        auto deadline = std::chrono::steady_clock::now() + 15s;
        std::string seen = deviceProperty(device, name);
        while (seen != want && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            seen = deviceProperty(device, name);
        }
        return seen;
    }

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<SpawnedProgram> xvfb;
    std::unique_ptr<ScopedEnv> displayEnv;
    std::string display;
};

// A session bus with xfconfd on it and (unless a test says otherwise)
// xfsettingsd, and the module opened in it.
class XfceSession : public XfceDisplay {
protected:
    // What a derived fixture may change about the session. SetUp asks for it through the virtual
    // options(), which is possible because googletest calls SetUp on the finished object.
    struct Options {
        bool daemon = true;
        std::string systemPointers;  // a system-wide pointers channel file, when not empty
    };
    virtual Options options() const { return {}; }

    void SetUp() override {
        XfceDisplay::SetUp();
        // A skip or a fatal failure inside a called function leaves only that function. Without
        // this check, repeated after each step, setup would go on with parts that never started.
        if (IsSkipped() || HasFatalFailure()) return;
        Options wanted = options();
        if (!wanted.systemPointers.empty()) {
            // This lies below the folder that sessionEnv() names in XDG_CONFIG_DIRS, where xfconfd
            // looks for system-wide channels. It is written before the bus starts, so xfconfd
            // cannot come up without it.
            std::string folder = *dir / "system/xfce4/xfconf/xfce-perchannel-xml";
            std::filesystem::create_directories(folder);
            // The unnamed stream is closed at the end of this statement, so the file is complete
            // before any program reads it.
            std::ofstream(folder + "/pointers.xml") << wanted.systemPointers;
        }
        startBus();
        if (IsSkipped() || HasFatalFailure()) return;
        if (wanted.daemon) startDaemon();
        if (IsSkipped() || HasFatalFailure()) return;
        char why[256] = "";
        // The module reads DISPLAY and the bus address from the test's own environment, so it can
        // only be opened after startBus() has set the address.
        context = module()->open("xfce", &kHost, why, sizeof why);
        ASSERT_NE(context, nullptr) << why;
        std::string reply;
        // Asks the bus which process owns xfconf's name. This request does not start a service, so
        // it has to come after the module has been opened and xfconfd is running.
        ASSERT_EQ(runProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                              "--object-path", "/org/freedesktop/DBus", "--method",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.xfce.Xfconf"},
                             sessionEnv(), reply),
                  0);
        // The reply looks like "(uint32 4711,)". The text after the first space is "4711,)", and
        // atoi stops at the comma and gives 4711.
        xfconfd = std::atoi(reply.c_str() + reply.find(' ') + 1);
    }

    void TearDown() override {
        // The module is closed while its bus and X server still run. The context is null when
        // setup stopped early or the fixture never opens one.
        if (context) module()->close(context);
        context = nullptr;
        daemon.reset();
        // The bus lives as long as the session's one program; xfconfd leaves
        // with the bus and writes its files as it goes, so the folder is
        // removed only after.
        if (sessionChild > 0) kill(sessionChild, SIGTERM);
        // Gives the bus up to 5 seconds to end by itself after its program was told to stop,
        // before the session object is dropped.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (session && !session->ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        session.reset();
        // If a test stopped xfconfd and left before letting it go on, it could not react to the
        // end of the bus, and reapAll() would run into its deadline. For a running process the
        // signal changes nothing.
        if (xfconfd > 0) kill(xfconfd, SIGCONT);
        busEnv.reset();
        XfceDisplay::TearDown();
    }

    // The whole environment of a program in the session, written out so that nothing from the
    // user's desktop leaks in through it.
    std::vector<std::string> sessionEnv() const {
        std::vector<std::string> env{
            "PATH=" + path(), "HOME=" + (*dir / "home"), "DISPLAY=" + display,
            "XDG_CONFIG_HOME=" + (*dir / "config"), "XDG_CONFIG_DIRS=" + (*dir / "system"),
            "XDG_CACHE_HOME=" + (*dir / "cache"), "XDG_DATA_HOME=" + (*dir / "data"),
            "XDG_RUNTIME_DIR=" + (*dir / "run"),
            // No accessibility bus, no dconf: nothing
            // outlives the session or leaves the folder.
            "NO_AT_BRIDGE=1", "GTK_A11Y=none", "GSETTINGS_BACKEND=memory"};
        // Before the bus runs there is no address to give, so dbus-run-session itself starts
        // without one.
        if (!bus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
        return env;
    }

    // Starts a bus whose one program prints its process id and the bus address and then becomes
    // sleep. Because exec keeps the process id, ending that id later ends the session and the bus
    // with it. Extra options go in front of the "--" that separates them from the program.
    void startBus(const std::vector<std::string> &busOptions = {}) {
        std::vector<std::string> command{"dbus-run-session"};
        command.insert(command.end(), busOptions.begin(), busOptions.end());
        command.insert(command.end(),
                       {"--", "sh", "-c", "echo \"$$ $DBUS_SESSION_BUS_ADDRESS\"; exec sleep 600"});
        session = std::make_unique<SpawnedProgram>(command, sessionEnv(), *dir / "session.log", 1);
        std::optional<std::string> line = session->readLine(20s);
        if (!line)
            GTEST_SKIP() << "dbus-run-session cannot start a bus here: "
                         << fileText(*dir / "session.log");
        // The line reads like "4711 unix:path=/some/socket": atoi takes the digits, and all that
        // follows the first space is the address, which may contain further commas and equals
        // signs.
        sessionChild = std::atoi(line->c_str());
        bus = line->substr(line->find(' ') + 1);
        // Besides the spawned programs, the module in this process needs the address too.
        busEnv = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus);
    }

    // xfsettingsd is ready when it owns the display's XSETTINGS.
    void startDaemon() {
        daemon = std::make_unique<SpawnedProgram>(std::vector<std::string>{"xfsettingsd", "-D"},
                                                  sessionEnv(), *dir / "xfsettingsd.log");
        Display *x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        Atom selection = XInternAtom(x, "_XSETTINGS_S0", False);
        auto deadline = std::chrono::steady_clock::now() + 20s;
        // The wait ends when the selection has an owner, when the program has ended or after 20
        // seconds. The owner is asked for once more below, since it may have appeared during the
        // last sleep.
        while (XGetSelectionOwner(x, selection) == None && !daemon->ended() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        bool owned = XGetSelectionOwner(x, selection) != None;
        // Closed before the checks that follow, because both of their macros return from the
        // function.
        XCloseDisplay(x);
        // A daemon that ended is taken as unable to run on this machine and skips the test. One
        // that runs without taking the selection is a failure.
        if (daemon->ended())
            GTEST_SKIP() << "xfsettingsd cannot start here: " << fileText(*dir / "xfsettingsd.log");
        ASSERT_TRUE(owned) << "xfsettingsd did not take XSETTINGS: "
                           << fileText(*dir / "xfsettingsd.log");
    }

    // Hands all values over in one call, so that tests can see how one refused value affects the
    // others and how many messages result.
    HIDStatus apply(const std::vector<HIDSessionValue> &values) {
        return module()->apply(context, values.data(), values.size());
    }

    // Empty when the module does not know the setting, which is a different answer from a setting
    // that is known and off.
    std::optional<HIDSessionValue> read(HIDSessionSetting setting) {
        HIDSessionValue value{setting, false, 0};
        if (!module()->read(context, &value)) return std::nullopt;
        return value;
    }

    // What xfconf-query prints for the property, or nothing when it has none.
    std::optional<std::string> xfconf(const char *channel, const std::string &property) {
        std::string output;
        if (runProgram({"xfconf-query", "-c", channel, "-p", property}, sessionEnv(), output) != 0)
            return std::nullopt;
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return output;
    }

    std::unique_ptr<SpawnedProgram> session, daemon;
    std::unique_ptr<ScopedEnv> busEnv;
    std::string bus;
    // Stays at -1 until the shell has reported itself. Only a positive value may reach kill(),
    // which takes -1 to mean every process the user may signal.
    pid_t sessionChild = -1;
    pid_t xfconfd = -1;
    // Owned by the fixture from open() until TearDown hands it to close().
    void *context = nullptr;
};

// For settings that are on or off. The seconds stay 0 because only the click time uses them.
HIDSessionValue on(HIDSessionSetting setting, bool value) { return {setting, value, 0}; }

// A setting, the device property it drives and the two states to try. The first state always
// differs from what kDevices sets up, so waiting for it sees a real change: horizontal scrolling
// starts as 1 and is therefore turned off first, the others on.
struct Mapped {
    HIDSessionSetting setting;
    const char *property;
    bool first;
    const char *afterFirst;
    bool second;
    const char *afterSecond;
};

// Each setting turned one way and back. Turned off again, a method the
// setting replaced comes back: edge scrolling, no click method.
const Mapped kMapped[] = {
    {HIDSessionTap, "libinput Tapping Enabled", true, "1", false, "0"},
    {HIDSessionTapAndDrag, "libinput Tapping Drag Enabled", true, "1", false, "0"},
    {HIDSessionDragLock, "libinput Tapping Drag Lock Enabled", true, "1", false, "0"},
    {HIDSessionTwoFingerScroll, "libinput Scroll Method Enabled", true, "1, 0, 0", false,
     "0, 1, 0"},
    {HIDSessionHorizontalScroll, "libinput Horizontal Scroll Enabled", false, "0", true, "1"},
    {HIDSessionSecondaryClick, "libinput Click Method Enabled", true, "0, 1", false, "0, 0"},
    {HIDSessionTypingFilter, "libinput Disable While Typing Enabled", true, "1", false, "0"},
    {HIDSessionOffWithMouse, "libinput Send Events Mode Enabled", true, "0, 1", false, "0, 0"},
};

TEST_F(XfceSession, EverySettingReachesTheTouchpadThroughXfsettingsd) {
    for (bool firstRound : {true, false}) {
        SCOPED_TRACE(firstRound ? "turned one way" : "and back");
        std::vector<HIDSessionValue> values;
        for (const Mapped &m : kMapped) {
            EXPECT_TRUE(module()->holds(context, m.setting)) << m.property;
            values.push_back(on(m.setting, firstRound ? m.first : m.second));
        }
        // The whole set goes through one apply, so settings that would disturb each other show up
        // in the device checks below.
        ASSERT_EQ(apply(values), HID_STATUS_SUCCESS) << testing::PrintToString(host.said);
        EXPECT_TRUE(host.said.empty()) << testing::PrintToString(host.said);
        for (const Mapped &m : kMapped) {
            bool want = firstRound ? m.first : m.second;
            EXPECT_EQ(
                waitForDevice(kTouchpad, m.property, firstRound ? m.afterFirst : m.afterSecond),
                firstRound ? m.afterFirst : m.afterSecond)
                << m.property;
            std::optional<HIDSessionValue> back = read(m.setting);
            ASSERT_TRUE(back) << m.property;
            EXPECT_EQ(back->on, want) << m.property;
        }
    }
    // Turning the methods on left notes about what they replaced. Once those methods are back, the
    // notes must have been erased, or a later change would restore an outdated one.
    EXPECT_TRUE(host.notes.empty()) << "a method given back stays noted";
    // The mouse has some of the same properties as the touchpad, so a module that picked devices
    // by scrolling alone would change it.
    for (const DeviceProperty &property : kDevices) {
        if (std::string(property.device) != kMouse) continue;
        EXPECT_EQ(deviceProperty(kMouse, property.name), property.items) << property.name;
    }
    // An unchanged device is not enough: a written key with the same value would leave no trace
    // there, so xfconf must not have the key at all.
    EXPECT_EQ(xfconf("pointers",
                     "/Virtual_core_XTEST_pointer/Properties/libinput_Horizontal_Scroll_Enabled"),
              std::nullopt);
}

// What a settings program hands the event system, and what the touchpad
// then holds, one after the other from the devices' first state.
struct LibrarySet {
    // The name a settings program uses for the setting, which differs from the name of the device
    // property it ends up in.
    const char *property;
    int32_t number;
    const char *deviceProperty;
    const char *items;
};
// The rows run in order on one connection and build on each other. JitterNoMove and PalmNoAction
// Permanent both reach the typing filter: the first turns it on, the second turns it off again
// further down.
const LibrarySet kLibrarySets[] = {
    {"Clicking", 1, "libinput Tapping Enabled", "1"},
    {"Dragging", 1, "libinput Tapping Drag Enabled", "1"},
    {"DragLock", 1, "libinput Tapping Drag Lock Enabled", "1"},
    {"TrackpadScroll", 1, "libinput Scroll Method Enabled", "1, 0, 0"},
    {"TrackpadHorizScroll", 0, "libinput Horizontal Scroll Enabled", "0"},
    {"TrackpadRightClick", 1, "libinput Click Method Enabled", "0, 1"},
    {"JitterNoMove", 2, "libinput Disable While Typing Enabled", "1"},
    {"USBMouseStopsTrackpad", 1, "libinput Send Events Mode Enabled", "0, 1"},
    // Back again; edge scrolling, the method two-finger scrolling replaced,
    // comes back from the platform's note.
    {"Clicking", 0, "libinput Tapping Enabled", "0"},
    {"TrackpadScroll", 0, "libinput Scroll Method Enabled", "0, 1, 0"},
    {"TrackpadHorizScroll", 1, "libinput Horizontal Scroll Enabled", "1"},
    {"TrackpadRightClick", 0, "libinput Click Method Enabled", "0, 0"},
    {"PalmNoAction Permanent", 0, "libinput Disable While Typing Enabled", "0"},
    {"USBMouseStopsTrackpad", 0, "libinput Send Events Mode Enabled", "0, 0"},
};

// The event system as a settings program uses it, under `auto` in this Xfce
// session: the platform opens the module from beside itself.
TEST_F(XfceSession, TheLibrarySetsEveryMappedPropertyOnTheDevice) {
    // The desktop name and the unset backend variable are in place before the first library call,
    // so the choice is made from them and not from the caller's environment. The state folder lies
    // in the test's own folder, which keeps the user's stored settings out of it.
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    ScopedEnv backend("HIDPREFS_EVENT_SYSTEM", nullptr);
    ScopedEnv state("HIDPREFS_EVENT_SYSTEM_DIR", *dir / "state");
    hidEventSystemSetBackend(nullptr);
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    using hidtest::lookup;
    using hidtest::Owned;
    for (const LibrarySet &set : kLibrarySets) {
        SCOPED_TRACE(std::string(set.property) + " " + std::to_string(set.number));
        Owned key(createString(set.property));
        Owned value(createNumber(set.number));
        EXPECT_EQ(connectionSetProperty(connection, key, value), HID_STATUS_SUCCESS);
        EXPECT_EQ(waitForDevice(kTouchpad, set.deviceProperty, set.items), set.items);
        // What the event system answers is what xfconf holds.
        Owned described(hidEventSystemCopyState());
        // Starts at a number no row uses, so a value that cannot be read does not pass for a 0.
        int32_t number = -1;
        EXPECT_TRUE(numberGetValue(
            lookup(lookup(lookup(described, "services"), "ZuHIDSystem"), set.property), &number));
        EXPECT_EQ(number, set.number);
        EXPECT_STREQ(stringGetCString(lookup(described, "backend")), "xfce");
    }
    // Seconds become whole milliseconds in xfconf, 0.45 to 450, and must come back as the same
    // 0.45.
    setClickTime(connection, 0.45);
    EXPECT_EQ(xfconf("xsettings", "/Net/DoubleClickTime"), "450");
    EXPECT_DOUBLE_EQ(clickTime(connection), 0.45);
}

TEST_F(XfceSession, ArraysGoToXfconfWithTheDevicesItemCount) {
    ASSERT_EQ(apply({on(HIDSessionTwoFingerScroll, true), on(HIDSessionTap, true)}),
              HID_STATUS_SUCCESS);
    // The device has three scroll methods, so xfconf must hold three items although only one is
    // on. Tapping has a single item and is stored as a plain value, which xfconf-query prints as
    // just "1".
    std::optional<std::string> scroll =
        xfconf("pointers",
               std::string("/") + kTouchpadNode + "/Properties/libinput_Scroll_Method_Enabled");
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(contains(*scroll, "array with 3 items")) << *scroll;
    EXPECT_EQ(xfconf("pointers",
                     std::string("/") + kTouchpadNode + "/Properties/libinput_Tapping_Enabled"),
              "1");
}

// A value the device cannot take (another type, another item count) reads as
// the device's own, and a set puts the device's type and count in its place.
TEST_F(XfceSession, WhatXfconfHoldsThatTheDeviceCannotTakeIsReplaced) {
    // The first case stores the text "1" where the device has an integer, the second an array of
    // two items where it has three. Both look switched on, so a module that took them at face
    // value would read on instead of the device's off.
    const struct {
        HIDSessionSetting setting;
        const char *property;
        std::vector<std::string> typed;  // xfconf-query's -t/-s pairs
        const char *after;               // what xfconf-query prints after the set
    } cases[] = {
        {HIDSessionTap, "libinput_Tapping_Enabled", {"-t", "string", "-s", "1"}, "1"},
        {HIDSessionTwoFingerScroll,
         "libinput_Scroll_Method_Enabled",
         {"-t", "int", "-s", "1", "-t", "int", "-s", "0"},
         "Value is an array with 3 items:\n\n1\n0\n0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.property);
        std::string path = std::string("/") + kTouchpadNode + "/Properties/" + c.property;
        std::vector<std::string> command{"xfconf-query", "-c", "pointers", "-p", path, "-n"};
        command.insert(command.end(), c.typed.begin(), c.typed.end());
        std::string output;
        // The wrong value is put there by xfconf-query, because the module itself would write the
        // right type and count.
        ASSERT_EQ(runProgram(command, sessionEnv(), output), 0) << output;
        std::optional<HIDSessionValue> before = read(c.setting);
        ASSERT_TRUE(before);
        EXPECT_FALSE(before->on);  // the device's: tapping off, edge scrolling
        ASSERT_EQ(apply({on(c.setting, true)}), HID_STATUS_SUCCESS)
            << testing::PrintToString(host.said);
        // The set must repair the stored form, not only the meaning: the array 1, 0 becomes 1, 0,
        // 0.
        EXPECT_EQ(xfconf("pointers", path), c.after);
        std::optional<HIDSessionValue> after = read(c.setting);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->on);
    }
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Tapping Enabled", "1"), "1");
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Scroll Method Enabled", "1, 0, 0"), "1, 0, 0");
}

TEST_F(XfceSession, EachTouchpadHasTheNodeXfsettingsdLooksUp) {
    // A touchpad that comes while the module is open, with a name of
    // characters a node drops: not ASCII, brackets, a colon, a dot.
    const std::string master = "\u00d6dd [pad]:1.x";
    // Creating a master device also creates its XTEST pointer, named after the master. Giving that
    // pointer the tapping property is what makes it a touchpad for the module.
    const std::string second = master + " XTEST pointer";
    ASSERT_EQ(xinput({"xinput", "create-master", master}), 0);
    ASSERT_EQ(xinput({"xinput", "set-prop", "--type=int", "--format=8", second,
                      "libinput Tapping Enabled", "0"}),
              0);
    ASSERT_EQ(apply({on(HIDSessionTap, true)}), HID_STATUS_SUCCESS)
        << testing::PrintToString(host.said);
    // Traced by character: the first letter is dropped and "dd" stays, each space becomes an
    // underscore, and "[pad]:1.x" shrinks to "pad1x". The rest is "XTEST_pointer".
    EXPECT_EQ(xfconf("pointers", "/dd_pad1x_XTEST_pointer/Properties/libinput_Tapping_Enabled"),
              "1");
    // The module and xfsettingsd work out the node separately. The device only changes if both
    // arrive at the same name.
    EXPECT_EQ(waitForDevice(second.c_str(), "libinput Tapping Enabled", "1"), "1");
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Tapping Enabled", "1"), "1");
}

TEST_F(XfceSession, TheClickTimeGoesToXsettingsInWholeMilliseconds) {
    // 0.3337 seconds are 333.7 milliseconds and round up to 334. 0.0004 seconds are 0.4
    // milliseconds, which would round to 0, but the least value written is 1.
    const struct {
        double seconds;
        const char *milliseconds;
    } cases[] = {{0.25, "250"}, {0.3337, "334"}, {0.0004, "1"}, {10.0, "10000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        HIDSessionValue value{HIDSessionClickTime, false, c.seconds};
        ASSERT_TRUE(module()->holds(context, HIDSessionClickTime));
        ASSERT_EQ(apply({value}), HID_STATUS_SUCCESS) << testing::PrintToString(host.said);
        EXPECT_EQ(xfconf("xsettings", "/Net/DoubleClickTime"), c.milliseconds);
        // xfsettingsd hands it on to the X programs.
        auto deadline = std::chrono::steady_clock::now() + 15s;
        std::optional<int32_t> published = publishedSetting(display, "Net/DoubleClickTime");
        // An empty optional never equals a number, so a setting that is not yet published keeps
        // the loop waiting just like an outdated one.
        while (published != std::atoi(c.milliseconds) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            published = publishedSetting(display, "Net/DoubleClickTime");
        }
        EXPECT_EQ(published, std::atoi(c.milliseconds));
        std::optional<HIDSessionValue> back = read(HIDSessionClickTime);
        ASSERT_TRUE(back);
        // Reading gives the stored milliseconds and not the value handed in: after 0.3337 it is
        // 0.334.
        EXPECT_DOUBLE_EQ(back->seconds, std::atof(c.milliseconds) / 1000.0);
    }
}

TEST_F(XfceSession, WithoutANoteTheDriversDefaultOrNoMethodComesBack) {
    ASSERT_EQ(apply({on(HIDSessionSecondaryClick, true), on(HIDSessionTwoFingerScroll, true)}),
              HID_STATUS_SUCCESS);
    // One note for the click method and one for the scroll method, both replaced by this apply.
    EXPECT_EQ(host.notes.size(), 2u);
    // Stands for notes that were lost between turning the settings on and off.
    host.notes.clear();
    ASSERT_EQ(apply({on(HIDSessionSecondaryClick, false), on(HIDSessionTwoFingerScroll, false)}),
              HID_STATUS_SUCCESS);
    // The default click method is button areas; the default scroll method
    // is two-finger scrolling itself, which is what is being turned off.
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Click Method Enabled", "1, 0"), "1, 0");
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Scroll Method Enabled", "0, 0, 0"), "0, 0, 0");
}

TEST_F(XfceSession, AMethodThatCannotBeNotedIsLeftAsItIs) {
    // Turning on the secondary click replaces the current click method and needs a note first.
    // Tapping replaces nothing, so it must work without one.
    host.notesWritable = false;
    EXPECT_NE(apply({on(HIDSessionSecondaryClick, true), on(HIDSessionTap, true)}),
              HID_STATUS_SUCCESS);
    ASSERT_EQ(host.said.size(), 1u) << testing::PrintToString(host.said);
    EXPECT_TRUE(contains(host.said[0], "could not be noted")) << host.said[0];
    // The key must not exist at all: the note is tried before the write, so a method that could
    // not be brought back is never replaced.
    EXPECT_EQ(xfconf("pointers", std::string("/") + kTouchpadNode +
                                     "/Properties/libinput_Click_Method_Enabled"),
              std::nullopt);
    // The other setting of the call still took.
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Tapping Enabled", "1"), "1");
}

// The reads of one operation share what they found in xfconf; a write in it
// is seen by the reads after it and by a later value of the same apply, and
// another program's change by the next operation.
TEST_F(XfceSession, AnOperationsReadsAndWritesSeeEachOtherAndTheNextSeesOthers) {
    // These two entries are checked before use because the calls below go straight through the
    // pointers.
    ASSERT_NE(module()->begin, nullptr);
    ASSERT_NE(module()->end, nullptr);
    const std::string tap = std::string("/") + kTouchpadNode + "/Properties/libinput_Tapping_Enabled";
    // Plays the other program: it writes the tap key past the module, which learns of it only by
    // asking xfconf again.
    auto hold = [&](const char *items) {
        std::string output;
        return runProgram({"xfconf-query", "-c", "pointers", "-p", tap, "-n", "-t", "int", "-s", items},
                          sessionEnv(), output);
    };
    ASSERT_EQ(hold("0"), 0);

    // From here to end() the module may answer reads from what it has already fetched, so its own
    // writes must update that copy.
    module()->begin(context);
    std::optional<HIDSessionValue> before = read(HIDSessionTap);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->on);
    // The same setting twice in one call. The second value equals what was stored before the call,
    // so comparing it with an old copy would skip the write and leave the key at 1.
    ASSERT_EQ(apply({on(HIDSessionTap, true), on(HIDSessionTap, false)}), HID_STATUS_SUCCESS)
        << testing::PrintToString(host.said);
    EXPECT_EQ(xfconf("pointers", tap), "0") << "the apply's last value is the one kept";
    ASSERT_EQ(apply({on(HIDSessionTap, true)}), HID_STATUS_SUCCESS)
        << testing::PrintToString(host.said);
    std::optional<HIDSessionValue> after = read(HIDSessionTap);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->on) << "a read after a write sees what it wrote";
    module()->end(context);

    // Changed between two operations: the module last wrote 1, so a copy kept past end() would
    // still read on.
    ASSERT_EQ(hold("0"), 0);
    module()->begin(context);
    std::optional<HIDSessionValue> changed = read(HIDSessionTap);
    module()->end(context);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->on) << "the next operation sees another program's change";
}

TEST_F(XfceSession, WithoutATouchpadOnlyTheClickTimeIsHeld) {
    // The tapping property is what marks a touchpad. The device keeps its scroll and click
    // properties, yet without this one no setting but the click time may be held.
    ASSERT_EQ(xinput({"xinput", "delete-prop", kTouchpad, "libinput Tapping Enabled"}), 0);
    for (const Mapped &m : kMapped) EXPECT_FALSE(module()->holds(context, m.setting)) << m.property;
    EXPECT_TRUE(module()->holds(context, HIDSessionClickTime));
    // Horizontal scrolling is the telling case, because the mouse still has that property and must
    // not be taken as a substitute.
    EXPECT_FALSE(read(HIDSessionHorizontalScroll));
    EXPECT_NE(apply({on(HIDSessionHorizontalScroll, false)}), HID_STATUS_SUCCESS);
    ASSERT_EQ(host.said.size(), 1u) << testing::PrintToString(host.said);
    EXPECT_TRUE(contains(host.said[0], "no X touchpad")) << host.said[0];
    EXPECT_EQ(deviceProperty(kMouse, "libinput Horizontal Scroll Enabled"), "1");
}

TEST_F(XfceSession, WhenTheXServerGoesTheClickTimeIsStillHeld) {
    // Xlib's default answer to a lost connection is to end the process, so getting past the next
    // call at all is part of what is tested.
    xvfb->stop();
    // One call with one value that needs the X server and one that needs only xfconf: the call
    // fails as a whole, but the click time must still be written.
    EXPECT_NE(apply({on(HIDSessionTap, true), {HIDSessionClickTime, false, 0.5}}),
              HID_STATUS_SUCCESS);
    ASSERT_EQ(host.said.size(), 1u) << testing::PrintToString(host.said);
    EXPECT_TRUE(contains(
        host.said[0], "input devices could not be listed: the connection to the X server is lost"))
        << host.said[0];
    EXPECT_EQ(xfconf("xsettings", "/Net/DoubleClickTime"), "500");
    EXPECT_FALSE(module()->holds(context, HIDSessionTap));
    EXPECT_TRUE(module()->holds(context, HIDSessionClickTime));
    EXPECT_FALSE(read(HIDSessionTap));
}

TEST_F(XfceSession, DescribesTheKeysAndThatXfsettingsdApplies) {
    ASSERT_EQ(apply({on(HIDSessionTap, true)}), HID_STATUS_SUCCESS);
    // The caller owns the returned dictionary and releases it below, after the last lookup.
    PropertyValueRef keys = module()->describe(context);
    ASSERT_NE(keys, nullptr);
    auto shown = [&](const char *key) -> std::string {
        PropertyValueRef name = createString(key);
        // The text belongs to the dictionary and not to the lookup key, so the key may be released
        // before the text is copied into the result.
        const char *text = stringGetCString(dictionaryGetValue(keys, name));
        releaseValue(name);
        return text ? text : "absent";
    };
    EXPECT_EQ(shown("xfconf pointers /Xvfb_mouse/Properties/libinput_Tapping_Enabled"), "1");
    // "not set" is the module's own word for a key it maps but xfconf does not hold. "absent"
    // comes from the helper above and means the description has no such key.
    EXPECT_EQ(shown("xfconf pointers /Xvfb_mouse/Properties/libinput_Scroll_Method_Enabled"),
              "not set");
    // xfsettingsd fills in the xsettings it serves when it starts.
    EXPECT_EQ(shown("xfconf xsettings /Net/DoubleClickTime"),
              xfconf("xsettings", "/Net/DoubleClickTime").value_or("not set"));
    EXPECT_EQ(shown("xfconf pointers "
                    "/Virtual_core_XTEST_pointer/Properties/libinput_Horizontal_Scroll_Enabled"),
              "absent");
    releaseValue(keys);
    EXPECT_TRUE(contains(module()->remark(context), "xfsettingsd applies"))
        << module()->remark(context);
}

TEST_F(XfceSession, AnXfconfdThatStopsAnsweringFailsTheCallWithinItsTimeout) {
    // An id of 0 or -1 would make kill() stop the test's own process group or more, so it is
    // checked first.
    ASSERT_GT(xfconfd, 0);
    // A stopped process keeps its name on the bus but answers nothing, so a call to it ends only
    // by a timeout and not by an immediate error.
    ASSERT_EQ(kill(xfconfd, SIGSTOP), 0);
    std::vector<HIDSessionValue> values;
    // Eight switches and the click time make nine values. If each waited out a timeout of its own,
    // the waits would add up, so the module has to give up for the whole call after the first.
    for (const Mapped &m : kMapped) values.push_back(on(m.setting, true));
    values.push_back({HIDSessionClickTime, false, 0.5});
    auto start = std::chrono::steady_clock::now();
    HIDStatus status = apply(values);
    auto took = std::chrono::steady_clock::now() - start;
    // Let go on before the checks, so a failing one does not leave xfconfd stopped.
    kill(xfconfd, SIGCONT);
    EXPECT_NE(status, HID_STATUS_SUCCESS);
    EXPECT_LT(took, 9s);
    ASSERT_EQ(host.said.size(), 1u) << testing::PrintToString(host.said);
    EXPECT_TRUE(contains(host.said[0], "xfconf cannot be reached")) << host.said[0];
}

// A watch on its own thread, as the platform runs one; its change handler
// notes each call and reads the tap setting back through the module, as a
// handler of the platform would.
class Watcher {
public:
    Watcher(void *context, int (*decide)(Watcher &)) : context_(context), decide_(decide) {
        // The pipe must exist before the thread starts, because the thread passes its read end to
        // the watch.
        if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        result_ = std::async(std::launch::async,
                             [this] { return module()->watch(context_, wake_[0], changed, this); });
    }
    ~Watcher() {
        if (result_.valid()) {
            wake();
            result_.wait();
        }
        // The watch waits on this descriptor, so it is closed only after the thread has finished.
        close(wake_[0]);
        close(wake_[1]);
    }
    void wake() { EXPECT_EQ(write(wake_[1], "w", 1), 1); }
    // Waits until the handler has been called `count` times.
    bool calledTimes(size_t count) {
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                // The lock covers the look at the list and not the sleep, or the handler could
                // hardly get in to add its call.
                std::lock_guard<std::mutex> lock(mutex_);
                if (calls_.size() >= count) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Empty when the watch still runs after 15 seconds. Taking the value uses up the future, so a
    // second call is not possible after a successful one, and the destructor sees that there is
    // nothing left to wait for.
    std::optional<HIDStatus> result() {
        if (result_.wait_for(15s) != std::future_status::ready) return std::nullopt;
        return result_.get();
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void note(const std::string &call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    // Empties the wake pipe: true when there was something in it.
    bool drained() {
        // A timeout of 0 only looks, so a call caused by a changed key does not block here. One
        // byte is taken for each wake().
        pollfd ready{wake_[0], POLLIN, 0};
        if (poll(&ready, 1, 0) != 1) return false;
        char byte;
        return read(wake_[0], &byte, 1) == 1;
    }
    void *context() const { return context_; }

private:
    // The module knows only a plain function and a data pointer, so this turns the pointer back
    // into the object. The result goes to the watch: 0 keeps it running, anything else ends it.
    static int changed(void *data) {
        auto *watcher = static_cast<Watcher *>(data);
        return watcher->decide_(*watcher);
    }

    void *context_;
    int (*decide_)(Watcher &);
    int wake_[2];
    // Guards the list of calls, which the handler fills on the watch's thread while the test reads
    // it on its own.
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::future<HIDStatus> result_;
};

// Goes on through wake-ups; ends once the tap setting reads on.
int untilTapIsOn(Watcher &watcher) {
    // The module calls the handler in the same way for a wake-up and for a changed key, so the
    // pipe is looked at first to tell them apart.
    if (watcher.drained()) {
        watcher.note("woken");
        return 0;
    }
    HIDSessionValue tap{HIDSessionTap, false, 0};
    bool known = module()->read(watcher.context(), &tap);
    watcher.note(known && tap.on ? "tap on" : "tap off");
    // A setting that cannot be read counts as off, and the watch goes on.
    return known && tap.on;
}

TEST_F(XfceSession, WatchCallsTheHandlerForTheMappedKeysAndTheWakeDescriptor) {
    Watcher watcher(context, untilTapIsOn);
    // The first call shows that the watch is running. Without waiting for it, the changes below
    // could come before the watch listens and be missed.
    watcher.wake();
    ASSERT_TRUE(watcher.calledTimes(1));
    std::string output;
    // A key the module does not map, then one it does.
    ASSERT_EQ(runProgram({"xfconf-query", "-c", "pointers", "-p", "/Xvfb_mouse/RightHanded", "-n",
                          "-t", "bool", "-s", "false"},
                         sessionEnv(), output),
              0);
    ASSERT_EQ(runProgram(
                  {"xfconf-query", "-c", "pointers", "-p",
                   "/Xvfb_mouse/Properties/libinput_Tapping_Enabled", "-n", "-t", "int", "-s", "1"},
                  sessionEnv(), output),
              0);
    EXPECT_EQ(watcher.result(), HID_STATUS_SUCCESS);
    // The exact list also covers the unmapped key: a call for RightHanded would have put "tap off"
    // between the two.
    EXPECT_EQ(watcher.calls(), (std::vector<std::string>{"woken", "tap on"}));
    EXPECT_TRUE(host.said.empty()) << testing::PrintToString(host.said);
}

TEST_F(XfceSession, AWatchFailsWhenTheSessionBusGoes) {
    Watcher watcher(context, untilTapIsOn);
    watcher.wake();
    ASSERT_TRUE(watcher.calledTimes(1));
    // Ends the one program of the session, and the bus ends with it while the watch still listens.
    ASSERT_EQ(kill(sessionChild, SIGTERM), 0);
    // The process is gone, so TearDown must not signal an id that may by then belong to another
    // one.
    sessionChild = -1;
    std::optional<HIDStatus> status = watcher.result();
    ASSERT_TRUE(status) << "the watch did not end";
    EXPECT_NE(*status, HID_STATUS_SUCCESS);
    ASSERT_EQ(host.said.size(), 1u) << testing::PrintToString(host.said);
    EXPECT_TRUE(contains(host.said[0], "lost")) << host.said[0];
}

// A session where the administrator has locked drag lock for this user.
class LockedXfceSession : public XfceSession {
protected:
    Options options() const override {
        // The lock applies to the users named in the attribute, so it must carry the account that
        // runs the test. Without a passwd entry the name root is used.
        const passwd *user = getpwuid(getuid());
        Options options;
        options.systemPointers = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="pointers" version="1.0">
  <property name="Xvfb_mouse" type="empty">
    <property name="Properties" type="empty">
      <property name="libinput_Tapping_Drag_Lock_Enabled" type="int" value="0" locked=")") +
                                 (user ? user->pw_name : "root") + R"("/>
    </property>
  </property>
</channel>
)";
        return options;
    }
};

TEST_F(LockedXfceSession, ALockedKeyIsRefusedOnceAndTheOthersStillTake) {
    EXPECT_NE(apply({on(HIDSessionTap, true), on(HIDSessionDragLock, true),
                     on(HIDSessionTypingFilter, true)}),
              HID_STATUS_SUCCESS);
    // Three values and one refusal: the single message has to name the setting, the key and the
    // reason.
    ASSERT_EQ(host.said.size(), 1u) << testing::PrintToString(host.said);
    EXPECT_TRUE(contains(host.said[0], "drag lock")) << host.said[0];
    EXPECT_TRUE(contains(host.said[0], "/Xvfb_mouse/Properties/libinput_Tapping_Drag_Lock_Enabled"))
        << host.said[0];
    EXPECT_TRUE(contains(host.said[0], "Permission denied")) << host.said[0];
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Tapping Enabled", "1"), "1");
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Disable While Typing Enabled", "1"), "1");
    // The value still comes from the system-wide file, and the device keeps its own 0, so the
    // refused change reached neither.
    EXPECT_EQ(xfconf("pointers", "/Xvfb_mouse/Properties/libinput_Tapping_Drag_Lock_Enabled"), "0");
    EXPECT_EQ(deviceProperty(kTouchpad, "libinput Tapping Drag Lock Enabled"), "0");
    std::optional<HIDSessionValue> lock = read(HIDSessionDragLock);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->on);
}

// xfconf with no settings daemon on the display: what is written waits in
// xfconf until xfsettingsd starts.
class XfconfOnlySession : public XfceSession {
protected:
    Options options() const override {
        Options options;
        options.daemon = false;
        return options;
    }
};

TEST_F(XfconfOnlySession, TheSettingsWaitInXfconfForXfsettingsd) {
    EXPECT_TRUE(contains(module()->remark(context), "no settings daemon"))
        << module()->remark(context);
    ASSERT_EQ(apply({on(HIDSessionTap, true), on(HIDSessionOffWithMouse, true)}),
              HID_STATUS_SUCCESS);
    EXPECT_EQ(xfconf("pointers", "/Xvfb_mouse/Properties/libinput_Tapping_Enabled"), "1");
    // Nothing applies xfconf to the device yet, so this can be checked without waiting.
    EXPECT_EQ(deviceProperty(kTouchpad, "libinput Tapping Enabled"), "0");
    // On starting, xfsettingsd applies what it finds in xfconf, so the module need not write the
    // values again.
    startDaemon();
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Tapping Enabled", "1"), "1");
    EXPECT_EQ(waitForDevice(kTouchpad, "libinput Send Events Mode Enabled", "0, 1"), "0, 1");
    // The context is the same as before, so the remark must be worked out anew for each call and
    // not kept from open().
    EXPECT_TRUE(contains(module()->remark(context), "xfsettingsd applies"))
        << module()->remark(context);
}

// Where xfconf cannot be reached, the module does not open and says why.
class XfceUnreachable : public XfceSession {
protected:
    // Stops after the X server, so there is no bus, daemon or open module. The inherited TearDown
    // copes, since it checks what was started.
    void SetUp() override { XfceDisplay::SetUp(); }

    // Gives the reason the module wrote, or "opened" when it opened after all, so that the tests'
    // comparisons fail with a readable text. An unexpected context is closed again.
    std::string whyNot() {
        char why[256] = "";
        void *opened = module()->open("xfce", &kHost, why, sizeof why);
        if (opened) module()->close(opened);
        return opened ? "opened" : why;
    }
};

TEST_F(XfceUnreachable, NoSessionBus) {
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // Without an address, D-Bus clients may look for a bus socket in the runtime folder. An empty
    // folder of the test's own keeps them from finding the user's real bus.
    ScopedEnv runtime("XDG_RUNTIME_DIR", *dir / "run");
    std::string why = whyNot();
    EXPECT_TRUE(contains(why, "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)")) << why;
}

TEST_F(XfceUnreachable, ABusThatIsGone) {
    // The address is well formed but no socket exists there, so connecting fails, unlike the case
    // above where there is no address to try.
    ScopedEnv gone("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (*dir / "run/no-bus"));
    std::string why = whyNot();
    EXPECT_TRUE(contains(why, "xfconf cannot be reached: ")) << why;
}

// The configuration names no service folder, so the bus itself works but cannot start xfconfd on
// demand. The reason given must then name the missing service.
TEST_F(XfceUnreachable, ABusWithoutXfconfd) {
    // A session bus that has no services to start.
    std::ofstream(*dir / "bus.conf")
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
        << (*dir / "run") << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    startBus({"--config-file=" + (*dir / "bus.conf")});
    // startBus() skips the test when the bus cannot start, but that leaves only startBus(), so the
    // body has to stop here itself.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why = whyNot();
    EXPECT_TRUE(contains(why, "xfconf cannot be reached: ")) << why;
    EXPECT_TRUE(contains(why, "org.xfce.Xfconf")) << why;
}

TEST_F(XfceUnreachable, NoXDisplay) {
    ScopedEnv noDisplay("DISPLAY", nullptr);
    std::string why = whyNot();
    // The whole text is compared because, with no display, nothing from the system is added to it.
    EXPECT_EQ(why, "no X display (DISPLAY is not set)");
}

}  // namespace

#endif
