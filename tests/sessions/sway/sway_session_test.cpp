// SPDX-License-Identifier: MIT
// The sway session module, opened from its shared object as the platform
// opens it. Against a real headless sway: every mapped setting, in sway's
// exact words (from sway's own log), each reply a success; what has no sway
// command is never sent; a sway that has gone. Against a stand-in, for what
// that sway cannot show (it has no touchpads and always answers): touchpad
// reads and read-backs, refusals, and a compositor that stops answering.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <hidprefs/platform/event_system.h>

#include "headless_sway.h"
#include "log_capture.h"
#include "module_host.h"
#include "owned_value.h"
#include "spawned_program.h"
#include "stand_in_sway.h"
#include "temp_env.h"

namespace {

using hidtest::FakeInput;
using hidtest::HeadlessSway;
using hidtest::hostRecord;
using hidtest::lookup;
using hidtest::Owned;
using hidtest::ScopedEnv;
using hidtest::StandInSway;
using hidtest::SwayModule;
using hidtest::SwaySession;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// sway's words for each setting, both ways. sway takes a word it does not
// know as "disabled" and says success, so only these may ever go out.
struct Command {
    HIDSessionSetting setting;
    bool on;
    const char *command;
};
constexpr Command kCommands[] = {
    {HIDSessionTap, true, "input type:touchpad tap enabled"},
    {HIDSessionTap, false, "input type:touchpad tap disabled"},
    {HIDSessionTapAndDrag, true, "input type:touchpad drag enabled"},
    {HIDSessionTapAndDrag, false, "input type:touchpad drag disabled"},
    {HIDSessionDragLock, true, "input type:touchpad drag_lock enabled"},
    {HIDSessionDragLock, false, "input type:touchpad drag_lock disabled"},
    {HIDSessionTwoFingerScroll, true, "input type:touchpad scroll_method two_finger"},
    {HIDSessionTwoFingerScroll, false, "input type:touchpad scroll_method none"},
    {HIDSessionSecondaryClick, true, "input type:touchpad click_method clickfinger"},
    {HIDSessionSecondaryClick, false, "input type:touchpad click_method button_areas"},
    {HIDSessionTypingFilter, true, "input type:touchpad dwt enabled"},
    {HIDSessionTypingFilter, false, "input type:touchpad dwt disabled"},
    {HIDSessionOffWithMouse, true, "input type:touchpad events disabled_on_external_mouse"},
    {HIDSessionOffWithMouse, false, "input type:touchpad events enabled"},
};
constexpr HIDSessionSetting kMapped[] = {
    HIDSessionTap,
    HIDSessionTapAndDrag,
    HIDSessionDragLock,
    HIDSessionTwoFingerScroll,
    HIDSessionSecondaryClick,
    HIDSessionTypingFilter,
    HIDSessionOffWithMouse,
};
// sway has no horizontal-scroll and no click-time command.
constexpr HIDSessionSetting kNoCommand[] = {HIDSessionHorizontalScroll, HIDSessionClickTime};

// The longest an operation may take against a compositor that does not
// answer: the module's own timeout (3 s) is far below it, with room for a
// loaded machine, while one timeout per setting read (eight) is above it.
constexpr auto kNoHang = std::chrono::seconds(12);

std::vector<HIDSessionValue> everyMapped(bool on) {
    std::vector<HIDSessionValue> values;
    for (HIDSessionSetting setting : kMapped) values.push_back({setting, on, 0.0});
    return values;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::string text(PropertyValueRef value) {
    const char *chars = stringGetCString(value);
    return chars ? chars : "(none)";
}

// A touchpad reporting every setting, with the words given.
FakeInput touchpad(std::string identifier, std::map<std::string, std::string> words = {}) {
    std::map<std::string, std::string> state = {
        {"tap", "disabled"},        {"tap_drag", "disabled"},         {"tap_drag_lock", "disabled"},
        {"scroll_method", "none"},  {"click_method", "button_areas"}, {"dwt", "disabled"},
        {"send_events", "enabled"}, {"accel_profile", "adaptive"},
    };
    for (auto &[field, word] : words) state[field] = word;
    return {std::move(identifier), "touchpad", std::move(state), {}};
}

FakeInput keyboard() {
    return {"1:1:AT_Translated_Set_2_keyboard", "keyboard", {{"send_events", "enabled"}}, {}};
}

class SwayModuleTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(module_.table(), nullptr) << module_.error();
        hostRecord() = {};
    }
    const HIDSessionModule *module() const { return module_.table(); }
    const Strings &said() const { return hostRecord().lines; }

private:
    SwayModule module_;
};

// --- a real headless sway ---------------------------------------------------

class RealSway : public SwayModuleTest {
protected:
    void SetUp() override {
        SwayModuleTest::SetUp();
        std::string why;
        if (!sway_.start(&why)) GTEST_SKIP() << "no headless sway here: " << why;
        socket_.emplace("SWAYSOCK", sway_.socket());
    }
    HeadlessSway sway_;
    std::optional<ScopedEnv> socket_;
};

TEST_F(RealSway, TakesEveryMappedSettingInItsOwnWords) {
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();
    Strings expected;
    for (const Command &c : kCommands) {
        EXPECT_EQ(session.apply({{c.setting, c.on, 0.0}}), HID_STATUS_SUCCESS) << c.command;
        expected.push_back(c.command);
    }
    // All of them in one operation: one command each, every one answered.
    EXPECT_EQ(session.apply(everyMapped(true)), HID_STATUS_SUCCESS);
    for (const Command &c : kCommands) {
        if (c.on) expected.push_back(c.command);
    }
    EXPECT_EQ(said(), Strings{});
    EXPECT_EQ(sway_.handledCommands(), expected);
}

TEST_F(RealSway, LeavesWhatItHasNoCommandForToTheLocalState) {
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();
    for (HIDSessionSetting setting : kMapped)
        EXPECT_TRUE(module()->holds(session.context(), setting)) << setting;
    for (HIDSessionSetting setting : kNoCommand) {
        EXPECT_FALSE(module()->holds(session.context(), setting)) << setting;
        // Handed one anyway, the module refuses it rather than send anything.
        EXPECT_NE(session.apply({{setting, true, 0.5}}), HID_STATUS_SUCCESS);
    }
    EXPECT_EQ(said().size(), std::size(kNoCommand));
    EXPECT_EQ(sway_.handledCommands(), Strings{});

    // With no touchpad in sway, no setting can be read there: the platform
    // answers from the local state.
    ASSERT_EQ(session.apply(everyMapped(true)), HID_STATUS_SUCCESS);
    for (int setting = 0; setting < HIDSessionSettingCount; ++setting)
        EXPECT_EQ(session.read(static_cast<HIDSessionSetting>(setting)), std::nullopt) << setting;

    Owned description(module()->describe(session.context()));
    ASSERT_NE(description.value, nullptr);
    EXPECT_EQ(dictionaryGetCount(description), int32_t(std::size(kMapped)));
    EXPECT_EQ(text(lookup(description, "input type:touchpad tap")), "(sway has no touchpad)");

    ASSERT_NE(module()->remark, nullptr);
    EXPECT_TRUE(contains(module()->remark(session.context()),
                         "sway forgets runtime settings when it restarts"));
}

TEST_F(RealSway, WatchSubscribesAndWakesOnTheLocalState) {
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    ASSERT_EQ(write(wake[1], "x", 1), 1);
    struct Calls {
        int fd;
        int count = 0;
    } calls{wake[0]};
    auto changed = [](void *data) {
        auto *c = static_cast<Calls *>(data);
        char byte;
        if (read(c->fd, &byte, 1) == 1) ++c->count;
        return 1;
    };
    EXPECT_EQ(module()->watch(session.context(), wake[0], changed, &calls), HID_STATUS_SUCCESS);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(said(), Strings{});
    close(wake[0]);
    close(wake[1]);
}

TEST_F(RealSway, ASwayThatHasGoneFailsTheOperationSaidOnce) {
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();
    sway_.stop();

    EXPECT_NE(session.apply(everyMapped(true)), HID_STATUS_SUCCESS);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_TRUE(contains(said()[0], "cannot connect to sway at " + sway_.socket())) << said()[0];

    // Reads fall back to the local state, and say so once, not per read.
    EXPECT_EQ(session.read(HIDSessionTap), std::nullopt);
    EXPECT_EQ(session.read(HIDSessionDragLock), std::nullopt);
    ASSERT_EQ(said().size(), 2u);
    EXPECT_TRUE(contains(said()[1], "answering from the local state")) << said()[1];
}

// --- no sway to reach -------------------------------------------------------

TEST_F(SwayModuleTest, OpensOnlyWhereASwaySocketAnswers) {
    hidtest::TempDir dir;
    struct Case {
        const char *session;
        const char *socket;  // SWAYSOCK, nullptr for none
        const char *reason;
    } cases[] = {
        {"sway", nullptr, "SWAYSOCK is not set"},
        {"sway", "", "SWAYSOCK is not set"},
        {"sway", "missing.sock", "cannot connect to sway at"},
        {"gnome", "missing.sock", "serves the sway session only"},
    };
    for (const Case &c : cases) {
        std::string socket = c.socket != nullptr && *c.socket != '\0' ? dir / c.socket : "";
        ScopedEnv env("SWAYSOCK", c.socket ? socket.c_str() : nullptr);
        SwaySession session(module(), c.session);
        EXPECT_EQ(session.context(), nullptr) << c.reason;
        EXPECT_TRUE(contains(session.why(), c.reason)) << session.why();
    }
    EXPECT_EQ(said(), Strings{});  // the platform says why, once
}

// --- a stand-in, for what the real sway here cannot show ---------------------

class StandIn : public SwayModuleTest {
protected:
    void serve(StandInSway::Answers answers, std::vector<FakeInput> inputs = {}) {
        sway_.emplace(answers, std::move(inputs));
        socket_.emplace("SWAYSOCK", sway_->socket());
    }
    StandInSway &sway() { return *sway_; }

    std::optional<StandInSway> sway_;
    std::optional<ScopedEnv> socket_;
};

TEST_F(StandIn, ACompositorThatNeverAnswersFailsOpenWithinTheTimeout) {
    serve(StandInSway::Answers::Nothing);
    auto start = Clock::now();
    SwaySession session(module());
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(session.context(), nullptr);
    EXPECT_TRUE(contains(session.why(), "did not answer GET_VERSION within")) << session.why();
}

TEST_F(StandIn, ACompositorThatStopsAnsweringFailsTheOperationWithinTheTimeout) {
    serve(StandInSway::Answers::VersionOnly);
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();

    auto start = Clock::now();
    EXPECT_NE(session.apply(everyMapped(false)), HID_STATUS_SUCCESS);
    EXPECT_LT(Clock::now() - start, kNoHang);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_TRUE(contains(said()[0], "did not answer `input type:touchpad tap disabled` within"))
        << said()[0];
    EXPECT_TRUE(contains(said()[0], "6 more not sent")) << said()[0];
    // Nothing is sent after a message left unanswered.
    EXPECT_EQ(sway().commands(), Strings{"input type:touchpad tap disabled"});

    // Turning a method on reads the touchpads' method first: that read is
    // bounded too, and nothing is sent without it.
    start = Clock::now();
    EXPECT_NE(session.apply(everyMapped(true)), HID_STATUS_SUCCESS);
    EXPECT_LT(Clock::now() - start, kNoHang);
    ASSERT_EQ(said().size(), 2u);
    EXPECT_TRUE(contains(said()[1], "did not answer GET_INPUTS within")) << said()[1];
    EXPECT_EQ(sway().commands().size(), 1u);

    start = Clock::now();
    EXPECT_EQ(session.read(HIDSessionTap), std::nullopt);
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(said().size(), 3u);
}

TEST_F(StandIn, ARefusalIsSaidOnceWithSwaysReasonAndTheOthersAreStillSent) {
    serve(StandInSway::Answers::Everything, {touchpad("1267:12410:ELAN_Touchpad")});
    sway().refuse("input type:touchpad tap enabled", "Device is busy");
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();

    EXPECT_NE(session.apply({{HIDSessionTap, true, 0}, {HIDSessionTypingFilter, true, 0}}),
              HID_STATUS_SUCCESS);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(said()[0], "sway refused `input type:touchpad tap enabled`: Device is busy");
    EXPECT_EQ(sway().commands(),
              (Strings{"input type:touchpad tap enabled", "input type:touchpad dwt enabled"}));
    EXPECT_EQ(sway().inputs()[0].libinput["dwt"], "enabled");
}

// A real sway answers only JSON of its own making: a socket that answers
// anything else is a stand-in's. Such a reply is no refusal of one command
// but a session that cannot be understood: the operation fails at the first,
// said once, and nothing more is sent; opening fails on it too.
TEST_F(StandIn, AReplyThatIsNotSwaysFailsTheOperationAtOnceSaidOnce) {
    const std::pair<const char *, std::string> kReplies[] = {
        {"not JSON", "no JSON at all {"},
        {"500,000 deep", std::string(500000, '[') + std::string(500000, ']')},
        {"not a list of results", R"({"success": true})"},
        {"results without a success", R"([{"error": "busy"}])"},
    };
    for (const auto &[name, reply] : kReplies) {
        SCOPED_TRACE(name);
        hostRecord() = {};
        serve(StandInSway::Answers::Everything, {touchpad("1267:12410:ELAN_Touchpad")});
        {
            SwaySession session(module());
            ASSERT_NE(session.context(), nullptr) << session.why();
            sway().answerWith(reply);
            auto start = Clock::now();
            EXPECT_NE(session.apply({{HIDSessionTap, true, 0}, {HIDSessionTypingFilter, true, 0}}),
                      HID_STATUS_SUCCESS);
            EXPECT_LT(Clock::now() - start, kNoHang);
            ASSERT_EQ(said().size(), 1u) << testing::PrintToString(said());
            EXPECT_TRUE(contains(said()[0], "answered `input type:touchpad tap enabled` with what "
                                            "is not sway's reply"))
                << said()[0];
            EXPECT_TRUE(contains(said()[0], "1 more not sent")) << said()[0];
            EXPECT_EQ(sway().commands(), Strings{"input type:touchpad tap enabled"});
        }
        SwaySession again(module());
        EXPECT_EQ(again.context(), nullptr);
        EXPECT_TRUE(contains(again.why(), "answered GET_VERSION with what is not sway's reply"))
            << again.why();
    }
}

TEST_F(StandIn, ATouchpadThatKeepsItsOldValueFailsTheReadBack) {
    FakeInput pad = touchpad("1267:12410:ELAN_Touchpad");
    pad.stuck = {"tap_drag"};
    serve(StandInSway::Answers::Everything, {pad, touchpad("2:7:SynPS/2_Synaptics_TouchPad")});
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();

    EXPECT_NE(session.apply({{HIDSessionTapAndDrag, true, 0}, {HIDSessionTap, true, 0}}),
              HID_STATUS_SUCCESS);
    EXPECT_EQ(said(), Strings{"sway's touchpad 1267:12410:ELAN_Touchpad holds `drag disabled` "
                              "after `input type:touchpad drag enabled`"});
    // Where the touchpads took it, the setting is there to read.
    EXPECT_EQ(session.read(HIDSessionTap), true);
    EXPECT_EQ(session.read(HIDSessionTapAndDrag), std::nullopt);  // they disagree
}

TEST_F(StandIn, EverySettingGoesOutAndReadsBackFromTheTouchpads) {
    serve(StandInSway::Answers::Everything, {keyboard(), touchpad("1267:12410:ELAN_Touchpad")});
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();
    for (bool on : {true, false}) {
        EXPECT_EQ(session.apply(everyMapped(on)), HID_STATUS_SUCCESS) << on;
        for (HIDSessionSetting setting : kMapped) EXPECT_EQ(session.read(setting), on) << setting;
        // The description shows each command's word as the touchpads hold it.
        Owned description(module()->describe(session.context()));
        ASSERT_NE(description.value, nullptr);
        EXPECT_EQ(dictionaryGetCount(description), int32_t(std::size(kMapped)));
        for (const Command &c : kCommands) {
            if (c.on != on) continue;
            std::string command = c.command;
            size_t space = command.rfind(' ');
            EXPECT_EQ(text(lookup(description, command.substr(0, space).c_str())),
                      command.substr(space + 1));
        }
        for (HIDSessionSetting setting : kNoCommand)
            EXPECT_EQ(session.read(setting), std::nullopt) << setting;
    }
    EXPECT_EQ(said(), Strings{});
    // The keyboard is no touchpad: nothing changed on it.
    EXPECT_EQ(sway().inputs()[0].libinput["send_events"], "enabled");
}

TEST_F(StandIn, ReadsAnswerOnlyWhatTheTouchpadsAgreeOn) {
    struct Case {
        const char *what;
        std::vector<FakeInput> inputs;
        std::map<HIDSessionSetting, std::optional<bool>> reads;
    } cases[] = {
        {"one touchpad",
         {keyboard(), touchpad("1:2:A", {{"tap", "enabled"},
                                         {"tap_drag_lock", "enabled"},
                                         {"scroll_method", "edge"},
                                         {"click_method", "clickfinger"},
                                         {"send_events", "disabled_on_external_mouse"}})},
         {{HIDSessionTap, true},
          {HIDSessionTapAndDrag, false},
          {HIDSessionDragLock, true},
          {HIDSessionTwoFingerScroll, false},
          {HIDSessionSecondaryClick, true},
          {HIDSessionTypingFilter, false},
          {HIDSessionOffWithMouse, true}}},
        {"two touchpads that differ on tapping",
         {touchpad("1:2:A", {{"tap", "enabled"}, {"dwt", "enabled"}}),
          touchpad("3:4:B", {{"dwt", "enabled"}})},
         {{HIDSessionTap, std::nullopt}, {HIDSessionTypingFilter, true}}},
        {"a touchpad that cannot tap (sway leaves the field out)",
         {FakeInput{"1:2:A", "touchpad", {{"dwt", "enabled"}}, {}}},
         {{HIDSessionTap, std::nullopt}, {HIDSessionTypingFilter, true}}},
        {"no touchpad",
         {keyboard()},
         {{HIDSessionTap, std::nullopt}, {HIDSessionOffWithMouse, std::nullopt}}},
    };
    for (Case &c : cases) {
        serve(StandInSway::Answers::Everything, c.inputs);
        SwaySession session(module());
        ASSERT_NE(session.context(), nullptr) << session.why();
        for (auto [setting, expected] : c.reads)
            EXPECT_EQ(session.read(setting), expected) << c.what << ", setting " << setting;
        socket_.reset();
        sway_.reset();
    }
    EXPECT_EQ(said(), Strings{});
}

TEST_F(StandIn, OffGivesBackTheMethodTheTouchpadsHadBefore) {
    serve(StandInSway::Answers::Everything,
          {touchpad("1:2:A", {{"click_method", "none"}, {"scroll_method", "edge"}})});
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();
    auto both = [](bool on) {
        return std::vector<HIDSessionValue>{{HIDSessionSecondaryClick, on, 0},
                                            {HIDSessionTwoFingerScroll, on, 0}};
    };
    using Notes = decltype(hostRecord().notes);

    ASSERT_EQ(session.apply(both(true)), HID_STATUS_SUCCESS);
    Notes kept = {{{"sway", "click_method"}, "none"}, {{"sway", "scroll_method"}, "edge"}};
    EXPECT_EQ(hostRecord().notes, kept);
    // On again while on: the note keeps the user's method, not ours.
    ASSERT_EQ(session.apply(both(true)), HID_STATUS_SUCCESS);
    EXPECT_EQ(hostRecord().notes, kept);

    ASSERT_EQ(session.apply(both(false)), HID_STATUS_SUCCESS);
    EXPECT_EQ(hostRecord().notes, Notes{});
    // With nothing to give back, off is the default word.
    ASSERT_EQ(session.apply(both(false)), HID_STATUS_SUCCESS);
    EXPECT_EQ(sway().commands(), (Strings{
                                     "input type:touchpad click_method clickfinger",
                                     "input type:touchpad scroll_method two_finger",
                                     "input type:touchpad click_method clickfinger",
                                     "input type:touchpad scroll_method two_finger",
                                     "input type:touchpad click_method none",
                                     "input type:touchpad scroll_method edge",
                                     "input type:touchpad click_method button_areas",
                                     "input type:touchpad scroll_method none",
                                 }));
    EXPECT_EQ(said(), Strings{});
}

// One connection serves the module from open to close. A set of every
// setting is two RUN_COMMANDs (the first command alone, the rest together),
// and the reads of one operation share the GET_INPUTS that read the set back.
TEST_F(StandIn, ASetAndItsReadsCostOneConnectionAndAFewMessages) {
    constexpr uint32_t kRunCommand = 0, kGetInputs = 100;
    serve(StandInSway::Answers::Everything, {touchpad("1267:12410:ELAN_Touchpad")});
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();
    const HIDSessionModule *table = module();
    ASSERT_NE(table->begin, nullptr);
    ASSERT_NE(table->end, nullptr);

    table->begin(session.context());
    ASSERT_EQ(session.apply(everyMapped(true)), HID_STATUS_SUCCESS);
    for (const HIDSessionValue &value : everyMapped(true))
        EXPECT_EQ(session.read(value.setting), std::optional<bool>(true)) << value.setting;
    table->end(session.context());
    EXPECT_EQ(sway().commands().size(), everyMapped(true).size());
    EXPECT_EQ(sway().messages(kRunCommand), 2u);
    // One before, for the methods "on" replaces; one after, for the read-back.
    EXPECT_EQ(sway().messages(kGetInputs), 2u);

    // A new operation looks afresh; outside one, every read does.
    table->begin(session.context());
    EXPECT_EQ(session.read(HIDSessionTap), std::optional<bool>(true));
    EXPECT_EQ(session.read(HIDSessionTypingFilter), std::optional<bool>(true));
    table->end(session.context());
    EXPECT_EQ(sway().messages(kGetInputs), 3u);
    EXPECT_EQ(session.read(HIDSessionTap), std::optional<bool>(true));
    EXPECT_EQ(session.read(HIDSessionTap), std::optional<bool>(true));
    EXPECT_EQ(sway().messages(kGetInputs), 5u);
    EXPECT_EQ(sway().connections(), 1u);
    EXPECT_EQ(said(), Strings{});
}

TEST_F(StandIn, AMethodThatCannotBeKeptIsLeftAsItIs) {
    serve(StandInSway::Answers::Everything, {touchpad("1:2:A", {{"click_method", "none"}})});
    hostRecord().notesFail = true;
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();

    EXPECT_NE(session.apply({{HIDSessionSecondaryClick, true, 0}, {HIDSessionTap, true, 0}}),
              HID_STATUS_SUCCESS);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_TRUE(contains(said()[0], "click_method `none`")) << said()[0];
    EXPECT_EQ(sway().commands(), Strings{"input type:touchpad tap enabled"});
    EXPECT_EQ(sway().inputs()[0].libinput["click_method"], "none");
}

TEST_F(StandIn, WatchCallsBackForTouchpadChangesOnly) {
    FakeInput pad = touchpad("1:2:A");
    serve(StandInSway::Answers::Everything, {keyboard(), pad});
    SwaySession session(module());
    ASSERT_NE(session.context(), nullptr) << session.why();

    std::atomic<int> calls{0};
    std::atomic<HIDStatus> status{HID_STATUS_ERROR};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        status = module()->watch(
            session.context(), -1,
            [](void *data) {
                ++*static_cast<std::atomic<int> *>(data);
                return 1;
            },
            &calls);
        done = true;
    });
    auto deadline = Clock::now() + kNoHang;
    while (!sway().subscribed() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sway().subscribed());
    sway().sendInputEvent(keyboard());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 0);
    sway().sendInputEvent(pad);
    while (!done && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A watch still blocked here would hang the join: end the stand-in first.
    if (!done) sway_.reset();
    watcher.join();
    EXPECT_EQ(status, HID_STATUS_SUCCESS);
    EXPECT_EQ(calls, 1);
}

// --- through the library, as a settings program uses it ---------------------

// What the event system receives for each setting, and the command sway must
// handle for it.
struct PropertyCommand {
    const char *property;
    int32_t number;
    const char *command;
};
constexpr PropertyCommand kPropertyCommands[] = {
    {"Clicking", 1, "input type:touchpad tap enabled"},
    {"Clicking", 0, "input type:touchpad tap disabled"},
    {"Dragging", 1, "input type:touchpad drag enabled"},
    {"Dragging", 0, "input type:touchpad drag disabled"},
    {"DragLock", 1, "input type:touchpad drag_lock enabled"},
    {"DragLock", 0, "input type:touchpad drag_lock disabled"},
    {"TrackpadScroll", 1, "input type:touchpad scroll_method two_finger"},
    {"TrackpadScroll", 0, "input type:touchpad scroll_method none"},
    {"TrackpadRightClick", 1, "input type:touchpad click_method clickfinger"},
    {"TrackpadRightClick", 0, "input type:touchpad click_method button_areas"},
    {"JitterNoMove", 2, "input type:touchpad dwt enabled"},
    {"OutsidezoneNoAction When Typing", 0, "input type:touchpad dwt disabled"},
    {"USBMouseStopsTrackpad", 1, "input type:touchpad events disabled_on_external_mouse"},
    {"USBMouseStopsTrackpad", 0, "input type:touchpad events enabled"},
};

// The event system under `auto` in a process whose only session is the
// headless sway: SWAYSOCK alone says which session it is.
// The platform over the stand-in, whose messages can be counted: what the
// command does to sway when it reads or sets the trackpad.
TEST(SwayMessagesThroughTheLibrary, AReadIsOneGetInputsAndATrackpadSetTwoRunCommands) {
    constexpr uint32_t kRunCommand = 0, kGetInputs = 100;
    StandInSway sway(StandInSway::Answers::Everything, {touchpad("1267:12410:ELAN_Touchpad")});
    hidtest::TempDir dir;
    ScopedEnv socket("SWAYSOCK", sway.socket());
    ScopedEnv state("HIDPREFS_EVENT_SYSTEM_DIR", dir / "state");
    ScopedEnv chosen("HIDPREFS_EVENT_SYSTEM", nullptr);
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
    hidEventSystemSetBackend(nullptr);
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);

    // Every setting, the click time, the session's own words and its remark.
    Owned described(hidEventSystemCopyState());
    ASSERT_EQ(text(lookup(described, "backend")), "sway");
    EXPECT_EQ(sway.messages(kGetInputs), 1u);

    Owned trackpad(hidtest::dictionaryOf({{"Clicking", createNumber(1)},
                                          {"Dragging", createNumber(0)},
                                          {"DragLock", createNumber(0)},
                                          {"TrackpadScroll", createNumber(1)},
                                          {"TrackpadHorizScroll", createNumber(1)},
                                          {"TrackpadRightClick", createNumber(1)}}));
    ASSERT_EQ(connectionSetProperties(connection, trackpad), HID_STATUS_SUCCESS);
    EXPECT_EQ(sway.commands().size(), 5u) << testing::PrintToString(sway.commands());
    EXPECT_EQ(sway.messages(kRunCommand), 2u);
    // One before, for the methods "on" replaces; one after, to read back.
    EXPECT_EQ(sway.messages(kGetInputs), 3u);
    EXPECT_EQ(sway.connections(), 1u);
}

class SwayThroughTheLibrary : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!sway_.start(&why)) GTEST_SKIP() << "no headless sway here: " << why;
        for (auto [name, value] : std::initializer_list<std::pair<const char *, std::string>>{
                 {"SWAYSOCK", sway_.socket()},
                 {"HIDPREFS_EVENT_SYSTEM_DIR", dir_ / "state"},
                 {"XDG_CONFIG_HOME", dir_ / "config"},
                 {"HIDPREFS_MACHINE_DIR", dir_ / "machine"}})
            env_.push_back(std::make_unique<ScopedEnv>(name, value));
        for (const char *name : {"HIDPREFS_EVENT_SYSTEM", "XDG_CURRENT_DESKTOP"})
            env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        hidEventSystemSetBackend(nullptr);
        connection_ = openEventStatus();
        ASSERT_NE(connection_, 0u);
    }

    HIDStatus set(const char *property, int32_t number) const {
        Owned key(createString(property));
        Owned value(createNumber(number));
        return connectionSetProperty(connection_, key, value);
    }

    std::string stateText(const char *key) const {
        Owned state(hidEventSystemCopyState());
        return text(lookup(state, key));
    }

    // The command, in a process of its own, in the same session.
    int command(const std::vector<std::string> &args, std::string &output) const {
        std::vector<std::string> argv{HIDPREFS_COMMAND};
        argv.insert(argv.end(), args.begin(), args.end());
        return hidtest::runProgram(
            argv,
            {"PATH=/usr/bin:/bin", "HOME=" + dir_ / "home", "SWAYSOCK=" + sway_.socket(),
             "HIDPREFS_EVENT_SYSTEM_DIR=" + dir_ / "state", "XDG_CONFIG_HOME=" + dir_ / "config",
             "HIDPREFS_MACHINE_DIR=" + dir_ / "machine"},
            output);
    }

    HeadlessSway sway_;
    hidtest::TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    HIDConnection connection_ = 0;
};

TEST_F(SwayThroughTheLibrary, EveryMappedPropertyReachesSwayInItsOwnWords) {
    ASSERT_EQ(stateText("backend"), "sway");
    hidtest::StderrCapture log;
    Strings expected;
    for (const PropertyCommand &c : kPropertyCommands) {
        EXPECT_EQ(set(c.property, c.number), HID_STATUS_SUCCESS) << c.property << " " << c.number;
        expected.push_back(c.command);
    }
    // The typing filter's six properties in one set are one command.
    Owned filter(hidtest::dictionaryOf({{"JitterNoMove", createNumber(1)},
                                        {"JitterNoClick", createNumber(1)},
                                        {"PalmNoAction When Typing", createNumber(1)},
                                        {"PalmNoAction Permanent", createNumber(1)},
                                        {"TwofingerNoAction", createNumber(1)},
                                        {"OutsidezoneNoAction When Typing", createNumber(1)}}));
    EXPECT_EQ(connectionSetProperties(connection_, filter), HID_STATUS_SUCCESS);
    expected.push_back("input type:touchpad dwt enabled");
    EXPECT_EQ(sway_.handledCommands(), expected);
    EXPECT_EQ(log.lines(), Strings{});
}

TEST_F(SwayThroughTheLibrary, WhatSwayHasNoCommandForStaysInTheLocalState) {
    EXPECT_EQ(set("TrackpadHorizScroll", 1), HID_STATUS_SUCCESS);
    setClickTime(connection_, 0.3);
    EXPECT_EQ(sway_.handledCommands(), Strings{});
    EXPECT_DOUBLE_EQ(clickTime(connection_), 0.3);

    Owned state(hidEventSystemCopyState());
    int32_t horizontal = 0;
    EXPECT_TRUE(numberGetValue(
        lookup(lookup(lookup(state, "services"), "ZuHIDSystem"), "TrackpadHorizScroll"),
        &horizontal));
    EXPECT_EQ(horizontal, 1);
    for (const char *kept : {"TrackpadHorizScroll", "clickTime"})
        EXPECT_EQ(text(lookup(lookup(state, "keptLocally"), kept)), "kept by hidprefs only")
            << kept;
}

TEST_F(SwayThroughTheLibrary, TheCommandReachesSwayAndStatusSaysWhereSettingsAreSaved) {
    std::string output;
    // Tap level 1: tapping without dragging.
    ASSERT_EQ(command({"tap", "1"}, output), 0) << output;
    EXPECT_EQ(sway_.handledCommands(),
              (Strings{"input type:touchpad tap enabled", "input type:touchpad drag disabled",
                       "input type:touchpad drag_lock disabled"}));
    ASSERT_EQ(command({"status"}, output), 0) << output;
    const std::string saved = dir_ / "config/hidprefs/.saved-settings.json";
    for (const std::string &shown : std::vector<std::string>{
             "backend         sway", "because         auto: SWAYSOCK=",
             "remark          sway forgets runtime settings when it restarts",
             "saved settings  " + saved, "TrackpadHorizScroll  kept by hidprefs only"})
        EXPECT_TRUE(contains(output, shown)) << shown << "\n" << output;
}

// A watch whose session goes away is over: its descriptor wakes and the
// dispatch answers the module's failure, not an end.
TEST_F(SwayThroughTheLibrary, AWatchIsOverWithAnErrorWhenSwayGoes) {
    HIDEventSystemWatch *watch = nullptr;
    ASSERT_EQ(hidEventSystemWatchOpen([](void *) {}, nullptr, &watch), HID_STATUS_SUCCESS);
    hidtest::StderrCapture log;  // where the module says why
    sway_.stop();
    HIDStatus status = HID_STATUS_SUCCESS;
    auto start = Clock::now();
    while (status == HID_STATUS_SUCCESS && Clock::now() - start < kNoHang) {
        pollfd ready{hidEventSystemWatchFd(watch), POLLIN, 0};
        if (poll(&ready, 1, 1000) > 0) status = hidEventSystemWatchDispatch(watch);
    }
    hidEventSystemWatchClose(watch);
    EXPECT_EQ(status, HID_STATUS_ERROR);
}

TEST_F(SwayThroughTheLibrary, AStoppedSwayFailsTheSetWithinItsTimeoutSaidOnce) {
    for (const PropertyCommand &c : kPropertyCommands)
        ASSERT_EQ(set(c.property, c.number), HID_STATUS_SUCCESS) << c.property;
    ASSERT_TRUE(sway_.pause());
    hidtest::StderrCapture log;
    // The description reads every mapped setting: after the first has waited
    // out its timeout the others answer from the local state at once.
    auto start = Clock::now();
    Owned state(hidEventSystemCopyState());
    EXPECT_LT(Clock::now() - start, kNoHang);
    int32_t tap = -1;
    EXPECT_TRUE(
        numberGetValue(lookup(lookup(lookup(state, "services"), "ZuHIDSystem"), "Clicking"), &tap));
    EXPECT_EQ(tap, 0);
    // A set is always tried, and fails within its own timeout.
    start = Clock::now();
    EXPECT_NE(set("Dragging", 1), HID_STATUS_SUCCESS);
    EXPECT_LT(Clock::now() - start, kNoHang);
    Strings lines;
    for (const std::string &line : log.lines()) lines.push_back(hidtest::consoleMessage(line));
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_TRUE(contains(lines[0],
                         "did not answer GET_INPUTS within 3 s; answering from the local "
                         "state"))
        << lines[0];
    // A stopped sway takes connections only until its listening queue is
    // full: the set either goes out and is not answered, or cannot connect;
    // both within the timeout, said once.
    EXPECT_TRUE(contains(lines[1], "did not answer `input type:touchpad drag enabled` within 3 s") ||
                contains(lines[1], "cannot connect to sway at"))
        << lines[1];
    // Once it runs again, so do the settings.
    ASSERT_TRUE(sway_.resume());
    EXPECT_EQ(set("Dragging", 0), HID_STATUS_SUCCESS);
}

}  // namespace
