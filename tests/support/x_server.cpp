// SPDX-License-Identifier: MIT
#include "x_server.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace hidtest {
namespace {

using namespace std::chrono_literals;

// Runs an Xvfb server for a test and drives it through the xinput program. start() comes first: it
// stores the display number the server reports, and each later xinput run gets it as DISPLAY. The
// programs see only the variables listed here, not the test's own environment. start() answers
// with an empty string on success and otherwise with the reason it failed.
std::string path() {
    const char *path = std::getenv("PATH");
    return path && *path ? path : "/usr/bin:/bin";
}

}  // namespace

std::string XServer::start(const std::string &logFolder,
                           const std::vector<DeviceProperty> &properties) {
    for (const char *program : {"Xvfb", "xinput"})
        if (!programFound(program))
            return std::string(program) + " is not installed (packages xvfb, xinput)";
    xvfb_ = std::make_unique<SpawnedProgram>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp",
                                 "-nolisten", "unix"},
        std::vector<std::string>{"PATH=" + path()}, logFolder + "/xvfb.log", 3);
    // Xvfb writes the number once it is ready for clients, so this line is also the signal to go
    // on. A reported 99 becomes ":99".
    std::optional<std::string> number = xvfb_->readLine(20s);
    if (!number) return "Xvfb cannot start here (" + logFolder + "/xvfb.log)";
    display_ = ":" + *number;
    for (const DeviceProperty &property : properties)
        if (!setProperty(property))
            return std::string("xinput cannot set ") + property.name + " on " + property.device;
    return {};
}

void XServer::stop() {
    if (xvfb_) xvfb_->stop();
}

int XServer::xinput(const std::vector<std::string> &arguments) const {
    std::vector<std::string> command{"xinput"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    return runProgram(command, {"PATH=" + path(), "DISPLAY=" + display_}, output);
}

bool XServer::setProperty(const DeviceProperty &property) const {
    std::vector<std::string> command{"set-prop", "--type=int",
                                     "--format=" + std::to_string(property.format),
                                     property.device, property.name};
    std::stringstream items(property.items);
    std::string item;
    // Each value is an argument of its own: "1, 0" gives "1" and "0". An item must hold something
    // other than spaces, or substr() throws.
    while (std::getline(items, item, ','))
        command.push_back(item.substr(item.find_first_not_of(' ')));
    return xinput(command) == 0;
}

std::string XServer::property(const std::string &device, const std::string &name) const {
    std::string output;
    if (runProgram({"xinput", "list-props", device}, {"PATH=" + path(), "DISPLAY=" + display_},
                   output) != 0)
        return "xinput failed";
    // The tab and the bracket pin down the whole name, so a longer name that merely contains this
    // one does not match.
    std::string label = "\t" + name + " (";
    size_t at = output.find(label);
    if (at == std::string::npos) return "absent";
    // Skips the colon and tab: a line "\tSpeed (290):\t1, 0" gives "1, 0".
    size_t start = output.find(":\t", at) + 2;
    return output.substr(start, output.find('\n', start) - start);
}

}  // namespace hidtest
