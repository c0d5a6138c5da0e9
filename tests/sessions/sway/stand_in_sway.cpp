// SPDX-License-Identifier: MIT
#include "stand_in_sway.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hidtest {
namespace {

using nlohmann::json;

// The array also holds a terminating zero, which never goes on the wire: sendMessage() copies
// exactly six characters.
constexpr char kMagic[] = "i3-ipc";
// Six magic bytes, then two 32-bit numbers in host byte order: payload length and message type. A
// three-byte payload thus makes a 17-byte message.
constexpr size_t kHeader = 6 + 8;
constexpr uint32_t kRunCommand = 0, kSubscribe = 2, kGetVersion = 7, kGetInputs = 100;
// The high bit sets events apart from replies, which repeat the type of the request they answer.
constexpr uint32_t kInputEvent = 0x80000015u;

// sway's command word and the libinput field GET_INPUTS reports it under.
const std::map<std::string, std::string> kFields = {
    {"tap", "tap"},
    {"drag", "tap_drag"},
    {"drag_lock", "tap_drag_lock"},
    {"scroll_method", "scroll_method"},
    {"click_method", "click_method"},
    {"dwt", "dwt"},
    {"events", "send_events"},
};

// Loops because send() may take only part of the bytes. MSG_NOSIGNAL turns a vanished peer into an
// error instead of a SIGPIPE that would end the test program. On an error the rest is dropped;
// serve() does the closing.
void sendMessage(int fd, uint32_t type, const std::string &payload) {
    std::string bytes(kMagic, 6);
    uint32_t header[2] = {static_cast<uint32_t>(payload.size()), type};
    bytes.append(reinterpret_cast<const char *>(header), sizeof header);
    bytes += payload;
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Builds the text of an array with one element, such as [{"success":true}]. handle() takes that
// element out again to join the results of several commands.
std::string result(bool success, const std::string &error = {}) {
    json answer = {{"success", success}};
    if (!success) answer["error"] = error;
    return json::array({answer}).dump();
}

}  // namespace

StandInSway::StandInSway(Answers answers, std::vector<FakeInput> inputs)
    : answers_(answers), inputs_(std::move(inputs)) {
    socket_ = dir_ / "sway.sock";
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    if (listen_ < 0 ||
        bind(listen_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(listen_, 16) != 0 || pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error("the stand-in sway cannot listen");
    // Comes last because serve() uses listen_ and stop_ at once. The socket already listens here,
    // so a client can connect as soon as the constructor returns.
    thread_ = std::thread([this] { serve(); });
}

StandInSway::~StandInSway() {
    if (write(stop_[1], "x", 1) != 1) {
        // The thread then runs until the process ends; nothing else to do.
    }
    // Joined before anything is closed: serve() polls these descriptors, and once it has ended
    // clients_ can be read without the lock.
    thread_.join();
    for (Client &client : clients_) close(client.fd);
    close(listen_);
    close(stop_[0]);
    close(stop_[1]);
}

// The match is on the whole command after handle() has trimmed its outer spaces. A second call for
// the same command replaces the error.
void StandInSway::refuse(const std::string &command, const std::string &error) {
    std::lock_guard lock(mutex_);
    refusals_[command] = error;
}

// From here on each reply carries this payload, whatever the request type, unless the mode is
// Answers::Nothing. Requests are still counted and recorded.
void StandInSway::answerWith(std::string payload) {
    std::lock_guard lock(mutex_);
    garbage_ = std::move(payload);
}

std::vector<std::string> StandInSway::commands() {
    std::lock_guard lock(mutex_);
    return commands_;
}

size_t StandInSway::messages(uint32_t type) {
    std::lock_guard lock(mutex_);
    return messages_[type];
}

// Counts accepted connections; one that closes is not subtracted.
size_t StandInSway::connections() {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::vector<FakeInput> StandInSway::inputs() {
    std::lock_guard lock(mutex_);
    return inputs_;
}

// serve() erases clients that hang up, so only connections still held count.
bool StandInSway::subscribed() {
    std::lock_guard lock(mutex_);
    for (const Client &client : clients_) {
        if (client.subscribed) return true;
    }
    return false;
}

void StandInSway::sendInputEvent(const FakeInput &input) {
    json event = {{"change", "libinput_config"},
                  {"input", {{"identifier", input.identifier}, {"type", input.type}}}};
    // Held through the sends, so that serve() can neither close a client meanwhile nor mix a reply
    // into the event's bytes.
    std::lock_guard lock(mutex_);
    for (Client &client : clients_) {
        if (client.subscribed) sendMessage(client.fd, kInputEvent, event.dump());
    }
}

void StandInSway::serve() {
    for (;;) {
        // Rebuilt each round, since clients come and go: slot 0 is the stop pipe, slot 1 the
        // listener, and clients start at slot 2.
        std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            for (const Client &client : clients_) fds.push_back({client.fd, POLLIN, 0});
        }
        // Waits without the lock, or the test's calls would block until a client spoke. There is
        // no timeout, so the destructor has to write to the stop pipe; an interrupted wait starts
        // over.
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) return;
        std::lock_guard lock(mutex_);
        // Accepting comes before the reads, while all polled descriptors are still open, so a new
        // client cannot get a number that is also in fds. It is first polled in the next round.
        if (fds[1].revents & POLLIN) {
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients_.push_back({fd, {}});
                ++connections_;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            // Searched by descriptor because an erase earlier in this loop shifts positions in
            // clients_.
            auto client = std::find_if(clients_.begin(), clients_.end(),
                                       [&](const Client &c) { return c.fd == fds[i].fd; });
            char buffer[4096];
            ssize_t n = recv(client->fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                close(client->fd);
                clients_.erase(client);
                continue;
            }
            client->pending.append(buffer, static_cast<size_t>(n));
            // A read may end inside a message or hold several. With a length of 20 a message needs
            // 34 bytes: at 30 the loop breaks and keeps them for the next read; at 40 it handles
            // one and keeps 6.
            while (client->pending.size() >= kHeader) {
                uint32_t length = 0, type = 0;
                std::memcpy(&length, client->pending.data() + 6, 4);
                std::memcpy(&type, client->pending.data() + 10, 4);
                if (client->pending.size() < kHeader + length) break;
                std::string payload = client->pending.substr(kHeader, length);
                client->pending.erase(0, kHeader + length);
                handle(*client, type, payload);
            }
        }
    }
}

// Called with mutex_ held.
void StandInSway::handle(Client &client, uint32_t type, const std::string &payload) {
    // Counting and recording come before any choice of reply, so a test can see what arrived even
    // when nothing is answered.
    ++messages_[type];
    std::vector<std::string> commands;
    if (type == kRunCommand) {
        // sway runs each of the commands a payload separates with ';'.
        std::string rest = payload;
        // "a; b" gives "a" and " b", trimmed below. A trailing ';' or an empty payload adds an
        // empty command, which is recorded too.
        for (size_t end; (end = rest.find(';')) != std::string::npos; rest.erase(0, end + 1))
            commands.push_back(rest.substr(0, end));
        commands.push_back(rest);
        for (std::string &command : commands) {
            command.erase(0, command.find_first_not_of(' '));
            command.erase(command.find_last_not_of(' ') + 1);
            commands_.push_back(command);
        }
    }
    if (answers_ == Answers::Nothing) return;
    // Returns before the subscribe branch, so a client that subscribes while this is set is not
    // marked as subscribed.
    if (garbage_) {
        sendMessage(client.fd, type, *garbage_);
        return;
    }
    if (type == kGetVersion) {
        sendMessage(client.fd, type,
                    R"({"human_readable":"1.7","variant":"sway","major":1,"minor":7,"patch":0})");
        return;
    }
    if (answers_ == Answers::VersionOnly) return;
    if (type == kRunCommand) {
        // One result for each command, in the order sent, all in a single reply.
        json results = json::array();
        for (const std::string &command : commands)
            results.push_back(json::parse(runCommand(command))[0]);
        sendMessage(client.fd, type, results.dump());
    } else if (type == kGetInputs) {
        sendMessage(client.fd, type, inputsJson());
    } else if (type == kSubscribe) {
        // Parsing without exceptions makes malformed text a value that equals nothing, so it is
        // answered with false. Only the exact list ["input"] subscribes, and a later request with
        // another list ends the subscription.
        client.subscribed = json::parse(payload, nullptr, false) == json::array({"input"});
        sendMessage(client.fd, type, json{{"success", client.subscribed}}.dump());
    }
    // Any other type gets no reply, as with sway.
}

// Runs with mutex_ held, from handle(). Refusals are looked up first, so they apply to malformed
// commands as well. Otherwise exactly four words pass: "input type:touchpad drag enabled" sets
// tap_drag to "enabled". The value itself is not checked.
std::string StandInSway::runCommand(const std::string &command) {
    if (auto refused = refusals_.find(command); refused != refusals_.end())
        return result(false, refused->second);
    std::istringstream words(command);
    std::string input, selector, word, value, extra;
    words >> input >> selector >> word >> value;
    auto field = kFields.find(word);
    if (input != "input" || selector != "type:touchpad" || field == kFields.end() ||
        value.empty() || (words >> extra))
        return result(false, "Unknown/invalid command");
    // A touchpad that lacks the field, or has it in its stuck set, keeps its old state while the
    // command still reports success. A client notices only by reading the inputs back.
    for (FakeInput &device : inputs_) {
        if (device.type != "touchpad" || !device.libinput.count(field->second) ||
            device.stuck.count(field->second))
            continue;
        device.libinput[field->second] = value;
    }
    return result(true);
}

// Also runs under handle()'s lock. It reports the state runCommand() has left, so accepted changes
// show up in the next GET_INPUTS reply.
std::string StandInSway::inputsJson() {
    json list = json::array();
    for (const FakeInput &device : inputs_) {
        list.push_back({{"identifier", device.identifier},
                        {"name", device.identifier},
                        {"type", device.type},
                        {"libinput", device.libinput}});
    }
    return list.dump();
}

}  // namespace hidtest
