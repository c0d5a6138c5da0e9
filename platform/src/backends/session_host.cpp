// SPDX-License-Identifier: MIT
// Notes live in the local state under a service class the registry does not
// offer ("notes: <module>"), so no connection reaches them as driver
// properties and the state description does not list them as a service.
#include "backends/session_host.h"

#include <cstring>

#include "guarded.h"
#include "backends/local_store.h"
#include "durable/say.h"

namespace hidbackend {
namespace {

// What updateState returns when nothing changed, so the file is not rewritten.
constexpr HIDStatus kUnchanged = 1;

// Callers test `module` for null first, as a null pointer may not be appended to a string.
std::string notesClass(const char *module) { return std::string("notes: ") + module; }

// `context` is the prefix string that sessionHost() put in the table; without it, or without a
// line, nothing is said.
void say(void *context, const char *line) {
    sdk::guarded(0, [&] {
        if (line && context) durable::sayOnce(*static_cast<const std::string *>(context) + line);
        return 0;
    });
}

// Leaves `buffer` untouched when it returns false, be it for a bad argument, an unreadable state,
// or a note that is absent or not a string.
bool readNote(const char *module, const char *key, char *buffer, size_t size) {
    return sdk::guarded(false, [&] {
        if (!module || !key || !buffer || size == 0) return false;
        local::State state;
        if (local::readState(state) != HID_STATUS_SUCCESS) return false;
        auto notes = state.services.find(notesClass(module));
        if (notes == state.services.end() || !notes->second.is_object()) return false;
        auto note = notes->second.find(key);
        if (note == notes->second.end() || !note->is_string()) return false;
        const std::string &text = note->get_ref<const std::string &>();
        // A longer note is cut and still counts as read: with a size of 8, a note of 10 bytes
        // gives 7 and the terminator. The refusal of size 0 above keeps `size - 1` from wrapping
        // round.
        size_t length = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
        return true;
    });
}

// A null `value` removes the note; removing one that is not there succeeds without a write.
HIDStatus writeNote(const char *module, const char *key, const char *value) {
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        if (!module || !key) return HID_STATUS_BAD_ARGUMENT;
        std::string className = notesClass(module);
        HIDStatus status = local::updateState([&](local::State &state) {
            // Edits a copy, so `state` stays as it was on the paths that return kUnchanged. An
            // entry that is not an object counts as having no notes.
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
            // Removing the last note drops the whole class, so no empty object stays behind.
            if (notes.empty())
                state.services.erase(className);
            else
                state.services[className] = std::move(notes);
            return HID_STATUS_SUCCESS;
        });
        return status == kUnchanged ? HID_STATUS_SUCCESS : status;
    });
}

}  // namespace

std::string labelPrefix(const HIDSessionModule &module) {
    if (!module.label || !*module.label) return {};
    return std::string(module.label) + ": ";
}

// The table keeps the pointer, not a copy: `*prefix` must outlive every call of say() through it,
// which is why the session's slot stores both. say() only reads the string, so casting away const
// is harmless.
HIDSessionHost sessionHost(const std::string *prefix) {
    return {sizeof(HIDSessionHost), const_cast<std::string *>(prefix), say, readNote, writeNote};
}

}  // namespace hidbackend
