// SPDX-License-Identifier: MIT
#include "sway_ipc.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sway {
namespace {

// Exchanges length-prefixed messages with the compositor over a non-blocking Unix socket, polling
// when the kernel has no room or no data. After open, exchange pairs a request with its reply and
// receive takes whatever comes next; both read through receiveBefore, which takes a fixed-size
// header and then the number of bytes it announces. One absolute deadline is handed down through
// each operation, so partial transfers do not extend it.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// The 6 magic bytes and two 4-byte fields make 14.
constexpr size_t kHeaderSize = sizeof kMagic + 2 * sizeof(uint32_t);
// Replies of a real compositor are a few kilobytes; a length beyond this is
// not sway's framing, and is not worth allocating for.
constexpr uint32_t kLongestReply = 64u << 20;
// Events carry this bit in their type.
constexpr uint32_t kEventBit = 0x80000000u;

// Rounds down and stops at 0, because a negative timeout would make poll wait without limit. With
// under a millisecond left, poll only checks the socket's present state.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the socket is ready for `events`; false at the deadline.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // Each turn works out the remaining time anew, so a signal that interrupts poll does not
    // restart the full wait.
    for (;;) {
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, millisecondsUntil(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // the next call on the socket says what failed
    }
}

std::string errorText(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// The length counts the payload alone: GetInputs with an empty payload gives 14 bytes, the magic,
// length 0 and type 100.
std::string frame(MessageType type, std::string_view payload) {
    std::string bytes(kMagic, sizeof kMagic);
    uint32_t header[2] = {static_cast<uint32_t>(payload.size()), static_cast<uint32_t>(type)};
    bytes.append(reinterpret_cast<const char *>(header), sizeof header);
    bytes.append(payload);
    return bytes;
}

// Leaving -1 in the source keeps its destructor from closing the descriptor that moved here.
Connection::Connection(Connection &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Connection &Connection::operator=(Connection &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Connection::~Connection() {
    close();
}

void Connection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Connection::open(const std::string &path, std::chrono::milliseconds timeout,
                      std::string *why) {
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that exactly fills the field is refused too, so the zeroed address keeps its ending
    // NUL: with Linux's 108-byte sun_path, 107 bytes is the longest accepted.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        *why = "the socket path is empty or too long for a Unix socket";
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *why = errorText("socket");
        return false;
    }
    // A Unix socket whose backlog is full refuses at once with EAGAIN rather
    // than queueing the connection: try again until the deadline.
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ||
            errno == EISCONN)
            break;
        bool again = errno == EAGAIN || errno == EINTR || errno == EALREADY;
        // Running out of time is turned into ETIMEDOUT, so the branch below treats it like a hard
        // error and errorText names the timeout.
        if (again && Clock::now() >= deadline) errno = ETIMEDOUT;
        if (!again || errno == ETIMEDOUT) {
            *why = errorText("connect");
            ::close(fd);
            return false;
        }
        poll(nullptr, 0, 10);
    }
    // Stored only once connected, so isOpen() stays false after a failed open.
    fd_ = fd;
    return true;
}

bool Connection::sendAll(const std::string &bytes, Clock::time_point deadline, Outcome *outcome,
                         std::string *why) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which by default ends the process.
        ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!waitFor(fd_, POLLOUT, deadline)) {
                *outcome = Outcome::TimedOut;
                return false;
            }
        } else {
            *outcome = Outcome::Broken;
            *why = errorText("send");
            return false;
        }
    }
    return true;
}

bool Connection::receiveAll(char *buffer, size_t size, Clock::time_point deadline, Outcome *outcome,
                            std::string *why) {
    size_t got = 0;
    // A stream may deliver in pieces: a header arriving as 5 and then 9 bytes takes two turns. A
    // size of 0 succeeds without reading, which lets an empty payload through.
    while (got < size) {
        ssize_t n = recv(fd_, buffer + got, size - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            *outcome = Outcome::Broken;
            *why = "sway closed the connection";
            return false;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!waitFor(fd_, POLLIN, deadline)) {
                *outcome = Outcome::TimedOut;
                return false;
            }
        } else {
            *outcome = Outcome::Broken;
            *why = errorText("recv");
            return false;
        }
    }
    return true;
}

Outcome Connection::receiveBefore(Clock::time_point deadline, uint32_t *type, std::string *payload,
                                  std::string *why) {
    Outcome outcome = Outcome::Answered;
    char header[kHeaderSize];
    if (!receiveAll(header, sizeof header, deadline, &outcome, why)) return outcome;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        *why = "the reply does not begin with sway's magic bytes";
        return Outcome::Broken;
    }
    uint32_t length = 0;
    // The fields sit at offsets 6 and 10 of a char array, which promises no alignment for
    // uint32_t, so they are copied out.
    std::memcpy(&length, header + sizeof kMagic, sizeof length);
    std::memcpy(type, header + sizeof kMagic + sizeof length, sizeof *type);
    if (length > kLongestReply) {
        *why = "the reply claims " + std::to_string(length) + " bytes";
        return Outcome::Broken;
    }
    payload->assign(length, '\0');
    if (!receiveAll(payload->data(), length, deadline, &outcome, why)) return outcome;
    return Outcome::Answered;
}

Outcome Connection::exchange(MessageType type, std::string_view payload, std::string *reply,
                             std::chrono::milliseconds timeout, std::string *why) {
    if (fd_ < 0) {
        *why = "not connected";
        return Outcome::Broken;
    }
    // Events skipped below spend this same time, so a busy subscription cannot hold the caller
    // past the timeout.
    auto deadline = Clock::now() + timeout;
    Outcome outcome = Outcome::Answered;
    if (sendAll(frame(type, payload), deadline, &outcome, why)) {
        for (;;) {
            uint32_t replyType = 0;
            outcome = receiveBefore(deadline, &replyType, reply, why);
            if (outcome != Outcome::Answered) break;
            if (replyType == static_cast<uint32_t>(type)) return Outcome::Answered;
            // An event such as 0x80000015 has the bit set and is dropped, its payload overwritten
            // by the next read. A plain type 7 in answer to 100 means requests and replies are out
            // of step.
            if ((replyType & kEventBit) == 0) {
                *why = "the reply is of type " + std::to_string(replyType) + ", not " +
                       std::to_string(static_cast<uint32_t>(type));
                outcome = Outcome::Broken;
                break;
            }
        }
    }
    close();
    return outcome;
}

Outcome Connection::receive(uint32_t *type, std::string *payload, std::chrono::milliseconds timeout,
                            std::string *why) {
    if (fd_ < 0) {
        *why = "not connected";
        return Outcome::Broken;
    }
    // A timeout before the first byte closes the connection as well, so a caller that wants to
    // keep it waits for fd() to become readable first.
    Outcome outcome = receiveBefore(Clock::now() + timeout, type, payload, why);
    // A message cut off at the deadline leaves the stream mid-message.
    if (outcome != Outcome::Answered) close();
    return outcome;
}

}  // namespace sway
