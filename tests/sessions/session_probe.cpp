// SPDX-License-Identifier: MIT
// A second process for the session tests: runs event-system operations
// given on its command line, in order, and says what it saw.
//   set PROPERTY NUMBER   connectionSetProperty over an event-status connection
//   click-time SECONDS    setClickTime
//   read-click-time       prints the click time
//   state KEY             prints the state description's string KEY
//   gio                   prints whether GIO is mapped into the process
// Exits 0 when every operation succeeded, 1 when one was refused, 2 when no
// connection could be opened, 3 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/property_value.h>

namespace {

bool gioMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libgio-2.0") != std::string::npos) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    HIDConnection connection = openEventStatus();
    if (connection == 0) {
        std::printf("no connection\n");
        return 2;
    }
    int result = 0;
    for (int i = 1; i < argc; ++i) {
        std::string op = argv[i];
        if (op == "set" && i + 2 < argc) {
            PropertyValueRef key = createString(argv[i + 1]);
            PropertyValueRef value = createNumber(std::atoi(argv[i + 2]));
            HIDStatus status = connectionSetProperty(connection, key, value);
            releaseValue(key);
            releaseValue(value);
            std::printf("status %d\n", status);
            if (status != HID_STATUS_SUCCESS) result = 1;
            i += 2;
        } else if (op == "click-time" && i + 1 < argc) {
            setClickTime(connection, std::strtod(argv[++i], nullptr));
        } else if (op == "read-click-time") {
            std::printf("%.17g\n", clickTime(connection));
        } else if (op == "state" && i + 1 < argc) {
            PropertyValueRef state = hidEventSystemCopyState();
            PropertyValueRef key = createString(argv[++i]);
            const char *text = stringGetCString(dictionaryGetValue(state, key));
            std::printf("%s\n", text ? text : "(none)");
            releaseValue(key);
            releaseValue(state);
        } else if (op == "gio") {
            std::printf("%s\n", gioMapped() ? "gio mapped" : "gio not mapped");
        } else {
            std::fprintf(stderr, "session-probe: cannot read %s\n", argv[i]);
            return 3;
        }
    }
    return result;
}
