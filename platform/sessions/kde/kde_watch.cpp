// SPDX-License-Identifier: MIT
// Watching a Plasma session: KWin writes kcminputrc after every change it
// applies (from the settings panel or over D-Bus), and the click time lives
// in kdeglobals, so a change of either file in the user's configuration
// folder is when a setting may have changed. What the session holds is
// compared before and after, so that writes of other keys (the cursor theme,
// a keyboard layout) call nobody.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "kde_context.h"
#include "kde_map.h"

namespace kde {
namespace {

// What the session answers for each setting; nothing where it cannot tell
// (or keeps nowhere).
std::vector<std::optional<HIDSessionValue>> snapshot(Context &context) {
    std::vector<std::optional<HIDSessionValue>> values;
    for (int setting = 0; setting < HIDSessionSettingCount; ++setting) {
        HIDSessionValue value{static_cast<HIDSessionSetting>(setting), false, 0.0};
        values.push_back(readValue(context, &value) ? std::optional(value) : std::nullopt);
    }
    return values;
}

bool same(const std::vector<std::optional<HIDSessionValue>> &a,
          const std::vector<std::optional<HIDSessionValue>> &b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value()) return false;
        if (a[i] && (a[i]->on != b[i]->on || a[i]->seconds != b[i]->seconds)) return false;
    }
    return true;
}

// Whether the events read from `fd` name one of the session's files.
bool filesChanged(int fd) {
    alignas(inotify_event) char buffer[4096];
    bool ours = false;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return ours;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            std::string_view name(event->len ? event->name : "");
            if (name == kInputFile || name == kGlobalsFile) ours = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

class Inotify {
public:
    Inotify() : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
    ~Inotify() {
        if (fd_ >= 0) close(fd_);
    }
    Inotify(const Inotify &) = delete;
    Inotify &operator=(const Inotify &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

HIDStatus watchSession(Context &context, int wakeFd, int (*changed)(void *data), void *data) {
    std::filesystem::path folder =
        std::filesystem::path(ConfigFile::pathOf(kInputFile)).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    Inotify inotify;
    // KConfig replaces a file by renaming a new one over it.
    constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE;
    if (error || inotify.fd() < 0 || inotify_add_watch(inotify.fd(), folder.c_str(), kEvents) < 0) {
        context.say("the configuration folder " + folder.string() + " cannot be watched: " +
                    (error ? error.message() : std::string(std::strerror(errno))));
        return HID_STATUS_ERROR;
    }
    std::vector<std::optional<HIDSessionValue>> before = snapshot(context);
    for (;;) {
        pollfd fds[2] = {{inotify.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int ready = poll(fds, wakeFd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            context.say(std::string("watching the session failed: ") + std::strerror(errno));
            return HID_STATUS_ERROR;
        }
        // The files first: a change written before the wake-up is told
        // before it.
        if ((fds[0].revents & POLLIN) && filesChanged(inotify.fd())) {
            std::vector<std::optional<HIDSessionValue>> now = snapshot(context);
            if (!same(before, now)) {
                before = std::move(now);
                if (changed(data)) return HID_STATUS_SUCCESS;
            }
        }
        if (wakeFd >= 0 && (fds[1].revents & POLLIN) && changed(data)) return HID_STATUS_SUCCESS;
    }
}

}  // namespace kde
