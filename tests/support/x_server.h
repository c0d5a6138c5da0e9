/* SPDX-License-Identifier: MIT */
// An Xvfb of a test's own, whose devices are given the libinput driver's
// properties with xinput, as a real X server shows a touchpad. It listens on
// the abstract socket alone (no folder of sockets is left in the temporary
// folder) and keeps device properties across clients (-noreset); its display
// number comes from -displayfd, so that suites running side by side never
// pick the same one.
#ifndef HIDPREFS_TESTS_X_SERVER_H
#define HIDPREFS_TESTS_X_SERVER_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spawned_program.h"

namespace hidtest {

struct DeviceProperty {
    const char *device;
    const char *name;
    const char *items;  // as xinput list-props prints them: "1, 0, 0"
    int format = 8;
};

class XServer {
public:
    // Empty when Xvfb runs with every property set; else why it cannot here.
    std::string start(const std::string &logFolder, const std::vector<DeviceProperty> &properties);
    // Ends the server (the clients' connections break).
    void stop();

    const std::string &display() const { return display_; }

    // xinput's exit status.
    int xinput(const std::vector<std::string> &arguments) const;
    bool setProperty(const DeviceProperty &property) const;
    // The property's items as xinput list-props prints them, or "absent".
    std::string property(const std::string &device, const std::string &name) const;

private:
    std::unique_ptr<SpawnedProgram> xvfb_;
    std::string display_;
};

}  // namespace hidtest

#endif
