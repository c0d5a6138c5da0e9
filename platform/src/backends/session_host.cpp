// SPDX-License-Identifier: MIT
// Notes live in the local state under a service class the registry does not
// offer ("notes: <module>"), so no connection reaches them as driver
// properties and the state description does not list them as a service.
#include "backends/session_host.h"

#include <cstring>
#include <mutex>
#include <set>

#include <hidprefs/platform/console_log.h>

#include "guarded.h"
#include "backends/local_store.h"

namespace hidbackend {
namespace {

const PropertyConstantString kLineFormat = PROPERTY_CONSTANT_STRING_INIT("%s");

// What updateState returns when nothing changed, so the file is not rewritten.
constexpr HIDStatus kUnchanged = 1;

std::string notesClass(const char *module) { return std::string("notes: ") + module; }

void say(const char *line) {
    guarded(0, [&] {
        if (line) sayOnce(line);
        return 0;
    });
}

bool readNote(const char *module, const char *key, char *buffer, size_t size) {
    return guarded(false, [&] {
        if (!module || !key || !buffer || size == 0) return false;
        local::State state;
        if (local::readState(state) != HID_STATUS_SUCCESS) return false;
        auto notes = state.services.find(notesClass(module));
        if (notes == state.services.end() || !notes->second.is_object()) return false;
        auto note = notes->second.find(key);
        if (note == notes->second.end() || !note->is_string()) return false;
        const std::string &text = note->get_ref<const std::string &>();
        size_t length = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
        return true;
    });
}

HIDStatus writeNote(const char *module, const char *key, const char *value) {
    return guarded(HID_STATUS_ERROR, [&] {
        if (!module || !key) return HID_STATUS_BAD_ARGUMENT;
        std::string className = notesClass(module);
        HIDStatus status = local::updateState([&](local::State &state) {
            local::Properties notes = local::Properties::object();
            auto found = state.services.find(className);
            if (found != state.services.end() && found->second.is_object()) notes = found->second;
            if (value) {
                auto note = notes.find(key);
                if (note != notes.end() && note->is_string() && *note == value) return kUnchanged;
                notes[key] = value;
            } else if (notes.erase(key) == 0) {
                return kUnchanged;
            }
            if (notes.empty())
                state.services.erase(className);
            else
                state.services[className] = std::move(notes);
            return HID_STATUS_SUCCESS;
        });
        return status == kUnchanged ? HID_STATUS_SUCCESS : status;
    });
}

const HIDSessionHost kHost = {sizeof(HIDSessionHost), say, readNote, writeNote};

}  // namespace

void sayOnce(const std::string &line) {
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard lock(mutex);
        if (!said.insert(line).second) return;
    }
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kLineFormat), line.c_str());
}

const HIDSessionHost *sessionHost() { return &kHost; }

}  // namespace hidbackend
