/* SPDX-License-Identifier: MIT */
// A stand-in for sway on a socket of its own, for what a real sway cannot
// show here: a compositor that stops answering, replies that are not sway's,
// and touchpads (the headless
// sway of these tests has no input devices, so it never reports one and
// never refuses a touchpad setting). It speaks sway's framing and answers as
// sway 1.7 does: RUN_COMMAND applies `input type:touchpad <word> <value>` to
// every touchpad that reports the matching libinput field.
#ifndef HIDPREFS_TESTS_SWAY_STAND_IN_SWAY_H
#define HIDPREFS_TESTS_SWAY_STAND_IN_SWAY_H

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "temp_env.h"

namespace hidtest {

struct FakeInput {
    std::string identifier;
    std::string type;                             // "touchpad", "keyboard", ...
    std::map<std::string, std::string> libinput;  // field -> word
    std::set<std::string> stuck;                  // fields the device does not change
};

class StandInSway {
public:
    enum class Answers {
        Nothing,      // reads every message, answers none
        VersionOnly,  // answers GET_VERSION, then nothing
        Everything,
    };

    explicit StandInSway(Answers answers, std::vector<FakeInput> inputs = {});
    ~StandInSway();
    StandInSway(const StandInSway &) = delete;
    StandInSway &operator=(const StandInSway &) = delete;

    const std::string &socket() const { return socket_; }
    // RUN_COMMAND `command` answers success false with `error`.
    void refuse(const std::string &command, const std::string &error);
    // From now on every message is answered with `payload`, in sway's
    // framing, whatever it asked: a reply that is not sway's.
    void answerWith(std::string payload);
    // The commands received so far, each of a RUN_COMMAND payload that
    // holds several (separated by ';', as sway takes them) on its own.
    std::vector<std::string> commands();
    // How many messages of `type` (0 RUN_COMMAND, 100 GET_INPUTS, ...) and
    // how many connections it has taken so far.
    size_t messages(uint32_t type);
    size_t connections();
    std::vector<FakeInput> inputs();
    // Whether a client has subscribed to input events.
    bool subscribed();
    // Sends an input event about `input` to every subscribed client.
    void sendInputEvent(const FakeInput &input);

private:
    struct Client {
        int fd;
        std::string pending;
        bool subscribed = false;
    };
    void serve();
    void handle(Client &client, uint32_t type, const std::string &payload);
    std::string runCommand(const std::string &command);
    std::string inputsJson();

    Answers answers_;
    TempDir dir_;
    std::string socket_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<FakeInput> inputs_;
    std::map<std::string, std::string> refusals_;
    std::optional<std::string> garbage_;
    std::vector<std::string> commands_;
    std::map<uint32_t, size_t> messages_;
    size_t connections_ = 0;
    std::vector<Client> clients_;
    std::thread thread_;
};

}  // namespace hidtest

#endif
