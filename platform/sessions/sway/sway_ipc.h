/* SPDX-License-Identifier: MIT */
// sway's IPC: framed messages over the compositor's Unix socket ($SWAYSOCK).
//
// sway leaves some messages (a type it does not know, say) without any reply,
// and a compositor that is stuck answers nothing at all, so every exchange
// here has a deadline: a caller is never left waiting on the compositor.
#ifndef HIDPREFS_SESSIONS_SWAY_SWAY_IPC_H
#define HIDPREFS_SESSIONS_SWAY_SWAY_IPC_H

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "session_timeout.h"

namespace sway {

enum class MessageType : uint32_t {
    RunCommand = 0,
    Subscribe = 2,
    GetVersion = 7,
    GetInputs = 100,
};

// The type of the events a subscription to "input" brings.
inline constexpr uint32_t kInputEvent = 0x80000015u;

// How long one message and its reply may take together: the modules' one
// bound. sway answers within a millisecond when it is running; this only
// bounds a compositor that hangs.
inline constexpr std::chrono::milliseconds kReplyTimeout = sdk::kSessionTimeout;

enum class Outcome {
    Answered,
    TimedOut,  // no (whole) reply before the deadline; the connection is unusable
    Broken,    // the socket failed or sway closed it, or the reply was not sway's framing
};

class Connection {
public:
    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    ~Connection();

    // Connects to the socket at `path`; false with the reason in *why.
    bool open(const std::string &path, std::chrono::milliseconds timeout, std::string *why);
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

    // Sends one message and waits for the reply of the same type, skipping
    // events. On any outcome but Answered the connection is closed: a reply
    // that comes late would be taken for the answer to the next message.
    Outcome exchange(MessageType type, std::string_view payload, std::string *reply,
                     std::chrono::milliseconds timeout, std::string *why);

    // Reads the next message whatever its type (an event, after a
    // subscription), waiting until `timeout`.
    Outcome receive(uint32_t *type, std::string *payload, std::chrono::milliseconds timeout,
                    std::string *why);

private:
    using Clock = std::chrono::steady_clock;
    bool sendAll(const std::string &bytes, Clock::time_point deadline, Outcome *outcome,
                 std::string *why);
    bool receiveAll(char *buffer, size_t size, Clock::time_point deadline, Outcome *outcome,
                    std::string *why);
    Outcome receiveBefore(Clock::time_point deadline, uint32_t *type, std::string *payload,
                          std::string *why);

    int fd_ = -1;
};

// The bytes of one message: the magic, the payload's length and the type in
// the machine's byte order, then the payload.
std::string frame(MessageType type, std::string_view payload);

}  // namespace sway

#endif
