// SPDX-License-Identifier: MIT
#include "module_host.h"

#include <cstdio>

#include <dlfcn.h>

namespace hidtest {
namespace {

// Opens the built sway module with dlopen and stands in for the host it reports to: the lines it
// says and the notes it keeps go to one process-wide record that tests look into. SwayModule owns
// the library handle, and SwaySession owns one context opened through the module's table. A
// session must therefore be gone before its SwayModule, since its destructor calls into the
// library.
void say(void *, const char *line) {
    hostRecord().lines.emplace_back(line);
}

bool readNote(const char *module, const char *key, char *buffer, size_t size) {
    auto &notes = hostRecord().notes;
    auto found = notes.find({module, key});
    if (found == notes.end()) return false;
    // A value too long for the buffer is cut to size - 1 characters, and the answer is still true.
    std::snprintf(buffer, size, "%s", found->second.c_str());
    return true;
}

HIDStatus writeNote(const char *module, const char *key, const char *value) {
    HostRecord &record = hostRecord();
    // Checked before the map is touched, so a refused write leaves the earlier note in place.
    if (record.notesFail) return HID_STATUS_ERROR;
    if (value == nullptr)
        record.notes.erase({module, key});
    else
        record.notes[{module, key}] = value;
    return HID_STATUS_SUCCESS;
}

}  // namespace

HostRecord &hostRecord() {
    static HostRecord record;
    return record;
}

const HIDSessionHost *testHost() {
    static const HIDSessionHost host = {sizeof(HIDSessionHost), nullptr, say, readNote, writeNote};
    return &host;
}

SwayModule::SwayModule() {
    // RTLD_NOW resolves the module's functions here, so a missing one is a load error in error().
    handle_ = dlopen(SWAY_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = dlerror();
        return;
    }
    auto entry =
        reinterpret_cast<HIDSessionModuleEntry>(dlsym(handle_, HIDPREFS_SESSION_MODULE_ENTRY));
    if (entry == nullptr) {
        error_ = std::string("no ") + HIDPREFS_SESSION_MODULE_ENTRY + " in " + SWAY_MODULE;
        return;
    }
    table_ = entry();
}

SwayModule::~SwayModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

SwaySession::SwaySession(const HIDSessionModule *module, const char *session) : module_(module) {
    char why[512] = "";
    context_ = module_->open(session, testHost(), why, sizeof why);
    why_ = why;
}

SwaySession::~SwaySession() {
    if (context_ != nullptr) module_->close(context_);
}

HIDStatus SwaySession::apply(std::vector<HIDSessionValue> values) const {
    return module_->apply(context_, values.data(), values.size());
}

std::optional<bool> SwaySession::read(HIDSessionSetting setting) const {
    HIDSessionValue value{setting, false, 0.0};
    if (!module_->read(context_, &value)) return std::nullopt;
    return value.on;
}

}  // namespace hidtest
