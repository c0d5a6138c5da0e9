// SPDX-License-Identifier: MIT
// Watching for sway losing what was set, without polling: a subscription to
// its input events while it runs, inotify on the socket's folder while it is
// gone, and a timer for how long it may stay gone.
#include "sway_loss.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "owned_fd.h"
#include "socket_watch.h"
#include "sway_inputs.h"
#include "sway_ipc.h"

namespace sway {
namespace {

using json = nlohmann::json;

// sway makes its socket file (bind) a moment before it takes connections
// (listen): a connection refused right after the file came is tried again
// for this long, a few times, before the compositor is taken to be gone.
constexpr int kListenTries = 20;
constexpr std::chrono::milliseconds kListenWait{25};

using Fd = sdk::OwnedFd;

void say(const HIDSessionHost &host, const std::string &line) {
    if (host.say != nullptr) host.say(host.context, line.c_str());
}

// Connects to sway and subscribes to its input events; false when it does
// not answer (not there, or not yet taking connections).
bool subscribe(const std::string &socket, Connection &connection, int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kListenWait);
        std::string why, reply;
        if (!connection.open(socket, kReplyTimeout, &why)) continue;
        Outcome outcome = connection.exchange(MessageType::Subscribe, R"(["input"])", &reply,
                                              kReplyTimeout, &why);
        if (outcome == Outcome::Answered && subscribed(reply)) return true;
        connection.close();
    }
    return false;
}

using sdk::socketCame;

bool arm(int timer, int seconds) {
    itimerspec when{};
    when.it_value.tv_sec = seconds;
    return timerfd_settime(timer, 0, &when, nullptr) == 0;
}

void disarm(int timer) {
    itimerspec never{};
    timerfd_settime(timer, 0, &never, nullptr);
}

}  // namespace

bool isTouchpadAdded(std::string_view payload) {
    json event = json::parse(payload, nullptr, false);
    if (!event.is_object()) return false;
    auto change = event.find("change");
    return change != event.end() && change->is_string() && *change == "added" &&
           isTouchpadEvent(payload);
}

HIDStatus watchLoss(const std::string &socket, const HIDSessionHost &host, int wakeFd,
                    int goneSeconds, int (*lost)(HIDSessionLoss what, void *data), void *data) {
    size_t slash = socket.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0                ? "/"
                                                     : socket.substr(0, slash);
    std::string name = slash == std::string::npos ? socket : socket.substr(slash + 1);
    Fd notify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    Fd timer(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (notify.get() < 0 || timer.get() < 0) {
        say(host, std::string("cannot watch for sway coming back: ") +
                      std::strerror(errno));
        return HID_STATUS_ERROR;
    }
    // Watched before the first connection, so that a socket made between
    // a failed connection and the watch is not missed.
    bool folderGone =
        inotify_add_watch(notify.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0;

    Connection connection;
    bool running = subscribe(socket, connection, 1);
    bool timing = false;
    if (lost(HIDSessionLossWatching, data) != 0) return HID_STATUS_SUCCESS;
    if (!running) {
        if (lost(HIDSessionLossGone, data) != 0) return HID_STATUS_SUCCESS;
        timing = goneSeconds >= 0 && arm(timer.get(), goneSeconds);
    }
    for (;;) {
        std::vector<pollfd> fds = {{wakeFd, POLLIN, 0},
                                   {folderGone ? -1 : notify.get(), POLLIN, 0},
                                   {timing ? timer.get() : -1, POLLIN, 0},
                                   {running ? connection.fd() : -1, POLLIN, 0}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            say(host, std::string("watching sway failed: poll: ") + std::strerror(errno));
            return HID_STATUS_ERROR;
        }
        if (wakeFd >= 0 && fds[0].revents != 0) return HID_STATUS_ENDED;
        if (timing && (fds[2].revents & POLLIN) != 0) return HID_STATUS_ENDED;
        if (!folderGone && (fds[1].revents & POLLIN) != 0 &&
            socketCame(notify.get(), name, &folderGone) && !running &&
            subscribe(socket, connection, kListenTries)) {
            running = true;
            if (timing) disarm(timer.get());
            timing = false;
            if (lost(HIDSessionLossReturned, data) != 0) return HID_STATUS_SUCCESS;
        }
        if (!running || fds[3].revents == 0) continue;
        uint32_t type = 0;
        std::string payload, why;
        if (connection.receive(&type, &payload, kReplyTimeout, &why) != Outcome::Answered) {
            connection.close();
            running = false;
            if (lost(HIDSessionLossGone, data) != 0) return HID_STATUS_SUCCESS;
            timing = goneSeconds >= 0 && arm(timer.get(), goneSeconds);
            continue;
        }
        if (type == kInputEvent && isTouchpadAdded(payload) &&
            lost(HIDSessionLossDevice, data) != 0)
            return HID_STATUS_SUCCESS;
    }
}

}  // namespace sway
