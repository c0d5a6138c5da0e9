/* SPDX-License-Identifier: MIT */
// A real sway compositor on the headless backend, with no input devices, for
// the length of a test. sway refuses to run as root, so under root it runs
// as nobody (through runuser); root may still connect to its socket.
#ifndef HIDPREFS_TESTS_SWAY_HEADLESS_SWAY_H
#define HIDPREFS_TESTS_SWAY_HEADLESS_SWAY_H

#include <string>
#include <vector>

#include <sys/types.h>

#include "temp_env.h"

namespace hidtest {

class HeadlessSway {
public:
    HeadlessSway() = default;
    // Ends sway if it still runs; removes its folder.
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway &) = delete;
    HeadlessSway &operator=(const HeadlessSway &) = delete;

    // Starts sway and waits until its socket takes connections. False when
    // it cannot start here, with the reason in *why.
    bool start(std::string *why);
    // Ends sway and waits for it.
    void stop();
    // Stops and continues sway (SIGSTOP, SIGCONT): a stopped compositor
    // still takes connections, as the kernel queues them, but answers none.
    bool pause();
    bool resume();

    const std::string &socket() const { return socket_; }
    // The commands sway says it handled, in order, from its own log.
    std::vector<std::string> handledCommands() const;

private:
    TempDir dir_;
    std::string socket_;
    pid_t child_ = -1;       // runuser, or sway itself when not root
    pid_t compositor_ = -1;  // sway, as its socket reports it
};

}  // namespace hidtest

#endif
