// SPDX-License-Identifier: MIT
// Console-log lines, each said once where a repeat would tell nothing new.
// The lines a thread says are kept for the whole process: a module's watch
// thread, or a thread of the caller's, may still be saying something while
// the process exits.
#include "durable/say.h"

#include <cstring>
#include <mutex>
#include <set>

#include <hidprefs/platform/console_log.h>

namespace durable {
namespace {

const PropertyConstantString kLineFormat = PROPERTY_CONSTANT_STRING_INIT("hidprefs: %s");

}  // namespace

void say(const std::string &line) {
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kLineFormat), line.c_str());
}

void sayOnce(const std::string &line) {
    // Never destroyed, for the threads that say something during exit.
    static std::mutex *mutex = new std::mutex();
    static std::set<std::string> *said = new std::set<std::string>();
    {
        std::lock_guard lock(*mutex);
        if (!said->insert(line).second) return;
    }
    say(line);
}

std::string errorText(int error) { return std::strerror(error); }

}  // namespace durable
