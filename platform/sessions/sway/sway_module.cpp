// SPDX-License-Identifier: MIT
// The sway session module: each mapped setting becomes an `input
// type:touchpad` command on the compositor's socket, checked result by
// result, then read back from the touchpads sway reports. sway keeps these
// only while it runs.
//
// One connection serves the process from open to close (watching has its
// own), and sway takes several commands in one RUN_COMMAND: a set costs a
// few messages on a socket that is already open, not a connection and a
// message per setting.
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

#include "guarded.h"
#include "session_module.h"
#include "session_open.h"
#include "sway_inputs.h"
#include "sway_ipc.h"
#include "sway_loss.h"
#include "sway_map.h"

namespace sway {
namespace {

using sdk::hostFits;
using sdk::tellWhyNotOpened;

constexpr char kModule[] = "sway";
constexpr const char *kSessions[] = {"sway", nullptr};
constexpr char kRemark[] =
    "sway forgets runtime settings when it restarts: hidprefs saves them, and `hidprefs apply "
    "--saved --follow` (started at login, or from an `exec` line of the sway config) sends them "
    "again when sway comes back or a touchpad appears";

struct Context {
    std::string socket;
    const HIDSessionHost *host = nullptr;
    // The connection every member but watch uses; opened again when sway
    // has closed it or an exchange failed on it.
    Connection connection;
    // A compositor that stopped answering is said once, not on every read.
    bool saidUnanswered = false;
    // Once a read has waited out its whole timeout, the reads that follow
    // within as long again answer from the local state at once: describing
    // the state reads every setting in a row, and each would wait as long.
    std::chrono::steady_clock::time_point quietUntil{};
    // Within one operation of the platform's, the touchpads as this
    // operation last saw them: its reads share one GET_INPUTS.
    bool inOperation = false;
    std::optional<std::vector<Touchpad>> seen;
};

void say(const Context &context, const std::string &line) {
    if (context.host->say != nullptr) context.host->say(context.host->context, line.c_str());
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

bool connect(Context &context, std::string *why) {
    if (context.connection.isOpen()) return true;
    if (context.connection.open(context.socket, kReplyTimeout, why)) return true;
    *why = "cannot connect to sway at " + context.socket + ": " + *why;
    return false;
}

// One message and its reply on the context's connection, connecting first
// when it is closed. A connection kept from an earlier call that turns out
// broken (sway closed it, or restarted) is opened once more and the message
// sent again; one that timed out is not, so that a hung compositor is
// waited for once.
Outcome exchange(Context &context, MessageType type, std::string_view payload,
                 std::string *reply, std::string *why) {
    bool kept = context.connection.isOpen();
    if (!connect(context, why)) return Outcome::Broken;
    Outcome outcome = context.connection.exchange(type, payload, reply, kReplyTimeout, why);
    if (outcome != Outcome::Broken || !kept) return outcome;
    if (!connect(context, why)) return Outcome::Broken;
    return context.connection.exchange(type, payload, reply, kReplyTimeout, why);
}

// GET_INPUTS; on failure the line to say is in *why. Within an operation
// the answer is kept for its other reads.
std::optional<std::vector<Touchpad>> touchpads(Context &context, std::string *why) {
    std::string reply, failure;
    if (!connect(context, why)) return std::nullopt;
    Outcome outcome = exchange(context, MessageType::GetInputs, "", &reply, &failure);
    if (outcome != Outcome::Answered) {
        *why = failureLine(context, outcome, "GET_INPUTS", failure);
        return std::nullopt;
    }
    auto found = parseTouchpads(reply);
    if (!found) *why = "sway at " + context.socket + " answered GET_INPUTS with no list of inputs";
    if (context.inOperation) context.seen = found;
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
    bool on;
    std::string value;
    std::string command;
};

// The commands of `sent` from `first` on, as one RUN_COMMAND payload.
std::string joined(const std::vector<Sent> &sent, size_t first, size_t count) {
    std::string payload;
    for (size_t i = first; i < first + count; ++i) {
        if (!payload.empty()) payload += "; ";
        payload += sent[i].command;
    }
    return payload;
}

HIDStatus apply(Context &context, const HIDSessionValue *values, size_t count) {
    HIDStatus status = HID_STATUS_SUCCESS;
    std::string why;
    if (!connect(context, &why)) {
        say(context, why);
        return HID_STATUS_ERROR;
    }

    // The touchpads' methods as they are, before anything changes them.
    std::vector<Touchpad> before;
    for (size_t i = 0; i < count; ++i) {
        const Row *row = rowFor(values[i].setting);
        if (row == nullptr || !row->givesBackMethod || !values[i].on) continue;
        auto pads = context.seen ? context.seen : touchpads(context, &why);
        if (!pads) {
            say(context, why);
            return HID_STATUS_ERROR;
        }
        before = std::move(*pads);
        break;
    }

    std::vector<Sent> wanted;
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
        wanted.push_back({row, values[i].on, std::move(value), std::move(command)});
    }
    if (wanted.empty()) return status;
    // What is sent now changes what the touchpads report.
    context.seen.reset();

    // The first command goes alone, the rest together: a compositor that
    // does not answer, or answers what sway never does, is found on one
    // command before the others are sent. sway answers one result per
    // command and stops at one it cannot parse; what follows that one goes
    // in a message of its own.
    std::vector<Sent> sent;
    for (size_t next = 0; next < wanted.size();) {
        size_t batch = next == 0 ? 1 : wanted.size() - next;
        std::string payload = joined(wanted, next, batch);
        std::string shown = "`" + payload + "`";
        std::string reply, failure;
        Outcome outcome = exchange(context, MessageType::RunCommand, payload, &reply, &failure);
        size_t left = wanted.size() - next - batch;
        std::string notSent = left > 0 ? "; " + std::to_string(left) + " more not sent" : "";
        if (outcome != Outcome::Answered) {
            say(context, failureLine(context, outcome, shown, failure) + notSent);
            return HID_STATUS_ERROR;
        }
        auto results = commandResults(reply, &failure);
        if (results && results->size() > batch) {
            results.reset();
            failure = "more results than commands";
        }
        if (!results) {
            // Not a refusal of a command: a socket that answers what sway
            // never does is not a session to go on sending to.
            say(context, "sway at " + context.socket + " answered " + shown +
                             " with what is not sway's reply (" + failure + ")" + notSent);
            return HID_STATUS_ERROR;
        }
        for (size_t i = 0; i < results->size(); ++i) {
            Sent &s = wanted[next + i];
            const CommandResult &result = (*results)[i];
            if (!result.success) {
                say(context, "sway refused `" + s.command + "`: " + result.error);
                status = HID_STATUS_ERROR;
                continue;
            }
            // The method is given back: its note has done its work.
            if (s.row->givesBackMethod && !s.on &&
                context.host->writeNote != nullptr)
                context.host->writeNote(kModule, s.row->word, nullptr);
            sent.push_back(std::move(s));
        }
        next += results->size();
    }
    if (sent.empty()) return status;

    // sway says success for a command a device cannot carry out: what the
    // touchpads report afterwards is the answer.
    auto after = touchpads(context, &why);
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

// The touchpads for reads: those this operation has seen already, else a
// GET_INPUTS; nullopt (the reason in *why) when sway cannot be read now.
std::optional<std::vector<Touchpad>> readTouchpads(Context &context, std::string *why) {
    if (context.inOperation && context.seen) return context.seen;
    auto start = std::chrono::steady_clock::now();
    if (start < context.quietUntil) {
        *why = "sway at " + context.socket + " did not answer a moment ago";
        return std::nullopt;
    }
    auto pads = touchpads(context, why);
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
    // A connection of its own: the watch runs beside the other members.
    Connection connection;
    std::string why, reply, failure;
    if (!connection.open(context.socket, kReplyTimeout, &why)) {
        say(context, "cannot connect to sway at " + context.socket + ": " + why);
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
    // a compositor answering is found now, not at the first setting. The
    // connection stays open for what follows.
    std::string failure, reply;
    if (!connect(*context, &failure)) {
        tellWhyNotOpened(why, whySize, failure);
        delete context;
        return nullptr;
    }
    Outcome outcome = context->connection.exchange(MessageType::GetVersion, "", &reply,
                                                   kReplyTimeout, &failure);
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
}  // namespace sway

namespace {

using sdk::guarded;
using sway::Context;

Context &contextOf(void *context) {
    return *static_cast<Context *>(context);
}

void *moduleOpen(const char *session, const HIDSessionHost *host, char *why, size_t whySize) {
    return guarded<void *>(nullptr,
                           [&]() -> void * { return sway::open(session, host, why, whySize); });
}

void moduleClose(void *context) {
    delete static_cast<Context *>(context);
}

bool moduleHolds(void *, HIDSessionSetting setting) {
    return sway::rowFor(setting) != nullptr;
}

HIDStatus moduleApply(void *context, const HIDSessionValue *values, size_t count) {
    return guarded<HIDStatus>(HID_STATUS_ERROR,
                              [&] { return sway::apply(contextOf(context), values, count); });
}

bool moduleRead(void *context, HIDSessionValue *value) {
    return guarded<bool>(false, [&] { return sway::read(contextOf(context), value); });
}

const char *moduleRemark(void *) {
    return sway::kRemark;
}

PropertyValueRef moduleDescribe(void *context) {
    return guarded<PropertyValueRef>(nullptr,
                                     [&] { return sway::describe(contextOf(context)); });
}

HIDStatus moduleWatch(void *context, int wakeFd, int (*changed)(void *), void *data) {
    return guarded<HIDStatus>(HID_STATUS_ERROR, [&] {
        return sway::watch(contextOf(context), wakeFd, changed, data);
    });
}

void moduleBegin(void *context) {
    Context &c = contextOf(context);
    c.inOperation = true;
    c.seen.reset();
}

void moduleEnd(void *context) {
    Context &c = contextOf(context);
    c.inOperation = false;
    c.seen.reset();
}

HIDStatus moduleWatchLoss(void *context, int wakeFd, int goneSeconds,
                          int (*lost)(HIDSessionLoss what, void *data), void *data) {
    return guarded<HIDStatus>(HID_STATUS_ERROR, [&] {
        const Context &watched = contextOf(context);
        return sway::watchLoss(watched.socket, *watched.host, wakeFd, goneSeconds, lost, data);
    });
}

constexpr HIDSessionModule kModuleTable = {
    sizeof(HIDSessionModule),
    HIDPREFS_SESSION_MODULE_VERSION,
    sway::kSessions,
    nullptr,  // label: each line names sway
    moduleOpen,
    moduleClose,
    moduleHolds,
    moduleApply,
    moduleRead,
    moduleDescribe,
    moduleRemark,
    moduleWatch,
    moduleBegin,
    moduleEnd,
    moduleWatchLoss,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule2(
    void) {
    return &kModuleTable;
}
