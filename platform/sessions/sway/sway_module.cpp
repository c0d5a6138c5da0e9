// SPDX-License-Identifier: MIT
// The sway session module: each mapped setting becomes one RUN_COMMAND of an
// `input type:touchpad` command on the compositor's socket, checked reply by
// reply, then read back from the touchpads sway reports. sway keeps these
// only while it runs.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <poll.h>

#include <hidprefs/platform/property_value.h>

#include "backends/guarded.h"
#include "backends/session_module.h"
#include "backends/session_open.h"
#include "sway_inputs.h"
#include "sway_ipc.h"
#include "sway_loss.h"
#include "sway_map.h"

namespace hidsway {
namespace {

using hidbackend::hostFits;
using hidbackend::tellWhyNotOpened;

constexpr char kModule[] = "sway";
constexpr const char *kSessions[] = {"sway", nullptr};
constexpr char kRemark[] =
    "sway forgets runtime settings when it restarts: hidprefs saves them, and `hidprefs apply "
    "--saved --follow` (started at login, or from an `exec` line of the sway config) sends them "
    "again when sway comes back or a touchpad appears";

struct Context {
    std::string socket;
    const HIDSessionHost *host = nullptr;
    // A compositor that stopped answering is said once, not on every read.
    bool saidUnanswered = false;
    // Once a read has waited out its whole timeout, the reads that follow
    // within as long again answer from the local state at once: describing
    // the state reads every setting in a row, and each would wait as long.
    std::chrono::steady_clock::time_point quietUntil{};
};

void say(const Context &context, const std::string &line) {
    if (context.host->say != nullptr) context.host->say(line.c_str());
}

std::string seconds(std::chrono::milliseconds timeout) {
    return std::to_string(timeout.count() / 1000) + " s";
}

// What went wrong with an exchange, as one line about `what` was sent.
std::string failureLine(const Context &context, Outcome outcome, const std::string &what,
                        const std::string &why) {
    if (outcome == Outcome::TimedOut)
        return "sway at " + context.socket + " did not answer " + what + " within " +
               seconds(kReplyTimeout);
    return "sway at " + context.socket + " failed on " + what + ": " + why;
}

bool connect(const Context &context, Connection *connection, std::string *why) {
    if (connection->open(context.socket, kReplyTimeout, why)) return true;
    *why = "cannot connect to sway at " + context.socket + ": " + *why;
    return false;
}

// GET_INPUTS on `connection`; on failure the line to say is in *why.
std::optional<std::vector<Touchpad>> touchpads(const Context &context, Connection *connection,
                                               std::string *why) {
    std::string reply, failure;
    Outcome outcome =
        connection->exchange(MessageType::GetInputs, "", &reply, kReplyTimeout, &failure);
    if (outcome != Outcome::Answered) {
        *why = failureLine(context, outcome, "GET_INPUTS", failure);
        return std::nullopt;
    }
    auto found = parseTouchpads(reply);
    if (!found) *why = "sway at " + context.socket + " answered GET_INPUTS with no list of inputs";
    return found;
}

// The method the touchpads have now, kept before "on" replaces it, so that
// "off" can give it back. False when it could not be kept: then "on" is not
// sent, rather than the user's own method lost.
bool keepMethod(Context &context, const Row &row, const std::vector<Touchpad> &pads) {
    auto method = agreedWord(pads, row.field);
    if (!method || *method == row.whenOn || !isMethod(row, *method)) return true;
    if (context.host->writeNote != nullptr &&
        context.host->writeNote(kModule, row.word, method->c_str()) == HID_STATUS_SUCCESS)
        return true;
    say(context, "the " + std::string(row.word) + " `" + *method +
                     "` of sway's touchpads could not be kept to give back later; left as it is");
    return false;
}

std::string offWord(const Context &context, const Row &row) {
    char note[64];
    if (row.givesBackMethod && context.host->readNote != nullptr &&
        context.host->readNote(kModule, row.word, note, sizeof note) && isMethod(row, note) &&
        std::strcmp(note, row.whenOn) != 0)
        return note;
    return row.whenOff;
}

struct Sent {
    const Row *row;
    std::string value;
    std::string command;
};

HIDStatus apply(Context &context, const HIDSessionValue *values, size_t count) {
    HIDStatus status = HID_STATUS_SUCCESS;
    Connection connection;
    std::string why;
    if (!connect(context, &connection, &why)) {
        say(context, why);
        return HID_STATUS_ERROR;
    }

    // The touchpads' methods as they are, before anything changes them.
    std::vector<Touchpad> before;
    for (size_t i = 0; i < count; ++i) {
        const Row *row = rowFor(values[i].setting);
        if (row == nullptr || !row->givesBackMethod || !values[i].on) continue;
        auto pads = touchpads(context, &connection, &why);
        if (!pads) {
            say(context, why);
            return HID_STATUS_ERROR;
        }
        before = std::move(*pads);
        break;
    }

    std::vector<Sent> sent;
    for (size_t i = 0; i < count; ++i) {
        const Row *row = rowFor(values[i].setting);
        if (row == nullptr) {
            say(context, "sway has no command for setting " + std::to_string(values[i].setting));
            status = HID_STATUS_BAD_ARGUMENT;
            continue;
        }
        if (row->givesBackMethod && values[i].on && !keepMethod(context, *row, before)) {
            status = HID_STATUS_ERROR;
            continue;
        }
        std::string value = values[i].on ? row->whenOn : offWord(context, *row);
        std::string command = commandFor(*row, value);
        std::string reply, failure;
        Outcome outcome =
            connection.exchange(MessageType::RunCommand, command, &reply, kReplyTimeout, &failure);
        if (outcome != Outcome::Answered) {
            size_t left = count - i - 1;
            say(context, failureLine(context, outcome, "`" + command + "`", failure) +
                             (left > 0 ? "; " + std::to_string(left) + " more not sent" : ""));
            return HID_STATUS_ERROR;
        }
        Verdict verdict = commandVerdict(reply, &failure);
        if (verdict == Verdict::NotUnderstood) {
            // Not a refusal of this command: a socket that answers what
            // sway never does is not a session to go on sending to.
            size_t left = count - i - 1;
            say(context, "sway at " + context.socket + " answered `" + command +
                             "` with what is not sway's reply (" + failure + ")" +
                             (left > 0 ? "; " + std::to_string(left) + " more not sent" : ""));
            return HID_STATUS_ERROR;
        }
        if (verdict == Verdict::Refused) {
            say(context, "sway refused `" + command + "`: " + failure);
            status = HID_STATUS_ERROR;
            continue;
        }
        // The method is given back: its note has done its work.
        if (row->givesBackMethod && !values[i].on && context.host->writeNote != nullptr)
            context.host->writeNote(kModule, row->word, nullptr);
        sent.push_back({row, std::move(value), std::move(command)});
    }
    if (sent.empty()) return status;

    // sway says success for a command a device cannot carry out: what the
    // touchpads report afterwards is the answer.
    auto after = touchpads(context, &connection, &why);
    if (!after) {
        say(context, why);
        return HID_STATUS_ERROR;
    }
    for (const Sent &s : sent) {
        if (const Touchpad *pad = firstHoldingOther(*after, s.row->field, s.value)) {
            say(context, "sway's touchpad " + pad->identifier + " holds `" + s.row->word + " " +
                             pad->state.at(s.row->field) + "` after `" + s.command + "`");
            status = HID_STATUS_ERROR;
        }
    }
    return status;
}

// GET_INPUTS on a connection of its own, for reads; nullopt (the reason in
// *why) when sway cannot be read now.
std::optional<std::vector<Touchpad>> readTouchpads(Context &context, std::string *why) {
    auto start = std::chrono::steady_clock::now();
    if (start < context.quietUntil) {
        *why = "sway at " + context.socket + " did not answer a moment ago";
        return std::nullopt;
    }
    Connection connection;
    auto pads =
        connect(context, &connection, why) ? touchpads(context, &connection, why) : std::nullopt;
    auto now = std::chrono::steady_clock::now();
    if (!pads && now - start >= kReplyTimeout) context.quietUntil = now + kReplyTimeout;
    return pads;
}

bool read(Context &context, HIDSessionValue *value) {
    const Row *row = rowFor(value->setting);
    if (row == nullptr) return false;
    std::string why;
    auto pads = readTouchpads(context, &why);
    if (!pads) {
        if (!context.saidUnanswered) say(context, why + "; answering from the local state");
        context.saidUnanswered = true;
        return false;
    }
    context.saidUnanswered = false;
    auto word = agreedWord(*pads, row->field);
    if (!word) return false;
    value->on = *word == row->whenOn;
    return true;
}

// What each touchpad command's word is now, for describing the state:
// "input type:touchpad tap" -> "enabled". nullptr when sway cannot be read.
PropertyValueRef describe(Context &context) {
    std::string why;
    auto pads = readTouchpads(context, &why);
    if (!pads) {
        if (!context.saidUnanswered) say(context, why);
        context.saidUnanswered = true;
        return nullptr;
    }
    context.saidUnanswered = false;
    PropertyValueRef description = createMutableDictionary(0);
    if (description == nullptr) return nullptr;
    for (int setting = 0; setting < HIDSessionSettingCount; ++setting) {
        const Row *row = rowFor(static_cast<HIDSessionSetting>(setting));
        if (row == nullptr) continue;
        std::string command = commandFor(*row, "");
        command.pop_back();
        auto word = agreedWord(*pads, row->field);
        const char *shown = word            ? word->c_str()
                            : pads->empty() ? "(sway has no touchpad)"
                                            : "(the touchpads differ or do not report it)";
        PropertyValueRef key = createString(command.c_str());
        PropertyValueRef value = createString(shown);
        bool made = key != nullptr && value != nullptr;
        if (made) dictionarySetValue(description, key, value);
        releaseValue(key);
        releaseValue(value);
        if (!made) {
            releaseValue(description);
            return nullptr;
        }
    }
    return description;
}

HIDStatus watch(Context &context, int wakeFd, int (*changed)(void *), void *data) {
    Connection connection;
    std::string why, reply, failure;
    if (!connect(context, &connection, &why)) {
        say(context, why);
        return HID_STATUS_ERROR;
    }
    Outcome outcome = connection.exchange(MessageType::Subscribe, R"(["input"])", &reply,
                                          kReplyTimeout, &failure);
    if (outcome != Outcome::Answered || !subscribed(reply)) {
        say(context, outcome != Outcome::Answered
                         ? failureLine(context, outcome, "SUBSCRIBE", failure)
                         : "sway at " + context.socket + " refused to report input changes");
        return HID_STATUS_ERROR;
    }
    for (;;) {
        pollfd fds[2] = {{connection.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int n = poll(fds, wakeFd >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            say(context, std::string("watching sway failed: poll: ") + std::strerror(errno));
            return HID_STATUS_ERROR;
        }
        if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0 && changed(data) != 0)
            return HID_STATUS_SUCCESS;
        // A descriptor whose other end has gone would wake every poll; sway's
        // changes are still watched.
        if (wakeFd >= 0 && (fds[1].revents & POLLIN) == 0 && fds[1].revents != 0) wakeFd = -1;
        if (fds[0].revents == 0) continue;
        uint32_t type = 0;
        outcome = connection.receive(&type, &reply, kReplyTimeout, &failure);
        if (outcome != Outcome::Answered) {
            say(context, failureLine(context, outcome, "an input event", failure));
            return HID_STATUS_ERROR;
        }
        if (type == kInputEvent && isTouchpadEvent(reply) && changed(data) != 0)
            return HID_STATUS_SUCCESS;
    }
}

void *open(const char *session, const HIDSessionHost *host, char *why, size_t whySize) {
    if (session == nullptr || std::strcmp(session, "sway") != 0) {
        tellWhyNotOpened(why, whySize, "the sway module serves the sway session only");
        return nullptr;
    }
    if (!hostFits(host)) {
        tellWhyNotOpened(why, whySize, "the platform offers the sway module too little");
        return nullptr;
    }
    const char *socket = std::getenv("SWAYSOCK");
    if (socket == nullptr || *socket == '\0') {
        tellWhyNotOpened(why, whySize, "SWAYSOCK is not set: there is no sway session to reach");
        return nullptr;
    }
    auto *context = new (std::nothrow) Context;
    if (context == nullptr) {
        tellWhyNotOpened(why, whySize, "out of memory");
        return nullptr;
    }
    context->socket = socket;
    context->host = host;
    // Ask for the version: a socket that is there but is not (or no longer)
    // a compositor answering is found now, not at the first setting.
    Connection connection;
    std::string failure, reply;
    if (!connect(*context, &connection, &failure)) {
        tellWhyNotOpened(why, whySize, failure);
        delete context;
        return nullptr;
    }
    Outcome outcome =
        connection.exchange(MessageType::GetVersion, "", &reply, kReplyTimeout, &failure);
    if (outcome != Outcome::Answered || !isVersion(reply)) {
        tellWhyNotOpened(why, whySize,
                         outcome != Outcome::Answered
                             ? failureLine(*context, outcome, "GET_VERSION", failure)
                             : "the socket " + context->socket +
                                   " answered GET_VERSION with what is not sway's reply");
        delete context;
        return nullptr;
    }
    return context;
}

}  // namespace
}  // namespace hidsway

namespace {

using hidbackend::guarded;
using hidsway::Context;

Context &contextOf(void *context) {
    return *static_cast<Context *>(context);
}

void *moduleOpen(const char *session, const HIDSessionHost *host, char *why, size_t whySize) {
    return guarded<void *>(nullptr,
                           [&]() -> void * { return hidsway::open(session, host, why, whySize); });
}

void moduleClose(void *context) {
    delete static_cast<Context *>(context);
}

bool moduleHolds(void *, HIDSessionSetting setting) {
    return hidsway::rowFor(setting) != nullptr;
}

HIDStatus moduleApply(void *context, const HIDSessionValue *values, size_t count) {
    return guarded<HIDStatus>(HID_STATUS_ERROR,
                              [&] { return hidsway::apply(contextOf(context), values, count); });
}

bool moduleRead(void *context, HIDSessionValue *value) {
    return guarded<bool>(false, [&] { return hidsway::read(contextOf(context), value); });
}

const char *moduleRemark(void *) {
    return hidsway::kRemark;
}

PropertyValueRef moduleDescribe(void *context) {
    return guarded<PropertyValueRef>(nullptr,
                                     [&] { return hidsway::describe(contextOf(context)); });
}

HIDStatus moduleWatch(void *context, int wakeFd, int (*changed)(void *), void *data) {
    return guarded<HIDStatus>(HID_STATUS_ERROR, [&] {
        return hidsway::watch(contextOf(context), wakeFd, changed, data);
    });
}

HIDStatus moduleWatchLoss(void *context, int wakeFd, int goneSeconds,
                          int (*lost)(HIDSessionLoss what, void *data), void *data) {
    return guarded<HIDStatus>(HID_STATUS_ERROR, [&] {
        const Context &watched = contextOf(context);
        return hidsway::watchLoss(watched.socket, *watched.host, wakeFd, goneSeconds, lost, data);
    });
}

constexpr HIDSessionModule kModuleTable = {
    sizeof(HIDSessionModule),
    HIDPREFS_SESSION_MODULE_VERSION,
    hidsway::kSessions,
    moduleOpen,
    moduleClose,
    moduleHolds,
    moduleApply,
    moduleRead,
    moduleDescribe,
    moduleRemark,
    moduleWatch,
    moduleWatchLoss,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule1(
    void) {
    return &kModuleTable;
}
