/* SPDX-License-Identifier: MIT */
// The sway module, opened from its built shared object as the platform opens
// it, and a host of the test's own: what the module says is kept as lines,
// its notes in memory.
#ifndef HIDPREFS_TESTS_SWAY_MODULE_HOST_H
#define HIDPREFS_TESTS_SWAY_MODULE_HOST_H

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session_module.h"

namespace hidtest {

// What the module said and noted, through the host below. One per process:
// the host's callbacks carry no context.
struct HostRecord {
    std::vector<std::string> lines;
    std::map<std::pair<std::string, std::string>, std::string> notes;  // (module, key) -> value
    bool notesFail = false;                                            // writeNote refuses
};
HostRecord &hostRecord();
const HIDSessionHost *testHost();

class SwayModule {
public:
    SwayModule();
    ~SwayModule();
    SwayModule(const SwayModule &) = delete;
    SwayModule &operator=(const SwayModule &) = delete;

    // nullptr when it could not be loaded, with the reason in error().
    const HIDSessionModule *table() const { return table_; }
    const std::string &error() const { return error_; }

private:
    void *handle_ = nullptr;
    const HIDSessionModule *table_ = nullptr;
    std::string error_;
};

// An open module context, closed when this goes.
class SwaySession {
public:
    SwaySession(const HIDSessionModule *module, const char *session = "sway");
    ~SwaySession();
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    void *context() const { return context_; }
    const std::string &why() const { return why_; }
    HIDStatus apply(std::vector<HIDSessionValue> values) const;
    // The module's answer, or nothing when it cannot tell.
    std::optional<bool> read(HIDSessionSetting setting) const;

private:
    const HIDSessionModule *module_;
    void *context_ = nullptr;
    std::string why_;
};

}  // namespace hidtest

#endif
