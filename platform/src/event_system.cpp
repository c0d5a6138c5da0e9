// SPDX-License-Identifier: MIT
// The event-system operations: each forwards to the installed backend table,
// or to the built-in one named by the environment when none is installed.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include <hidprefs/platform/event_system.h>

#include "backends/backends.h"
#include "backends/event_watch.h"
#include "backends/session_loader.h"
#include "values.h"

namespace {

// Installed tables are kept for the life of the process: a thread that has
// just loaded the pointer may still be calling through the previous one.
// Installing is rare (tests, the command's start), so the few copies cost
// nothing that matters.
struct Installed {
    HIDEventSystemBackend table;
    Installed *previous;
};

std::atomic<Installed *> installed{nullptr};  // the current table, nullptr: built-in
std::atomic<bool> useBuiltin{true};
std::mutex installMutex;
Installed *history = nullptr;

const HIDEventSystemBackend *current() {
    if (useBuiltin.load(std::memory_order_acquire)) return hidbackend::builtinBackend();
    Installed *table = installed.load(std::memory_order_acquire);
    return table ? &table->table : nullptr;
}

}  // namespace

namespace hidbackend {
const HIDEventSystemBackend *currentBackend() { return current(); }
bool tableInstalled() { return !useBuiltin.load(std::memory_order_acquire); }
}  // namespace hidbackend

namespace {

// The member `M` of the current table when the table has it, else nullptr.
template <typename M>
M member(const HIDEventSystemBackend *table, M HIDEventSystemBackend::*field) {
    if (!table) return nullptr;
    static const HIDEventSystemBackend probe{};
    size_t end = size_t(reinterpret_cast<const char *>(&(probe.*field)) -
                        reinterpret_cast<const char *>(&probe)) +
                 sizeof(M);
    if (table->size < end) return nullptr;
    return table->*field;
}

// Calls the member `field` of the current table: `fallback` when the table
// lacks it, `failure` when it throws. An installed member is the caller's
// code; what it throws stops here, so that the caller of the operation (the
// settings library, say) goes on and releases what it made.
#define HID_CALL(field, fallback, failure, ...)                            \
    do {                                                                   \
        const HIDEventSystemBackend *table = current();                    \
        auto fn = member(table, &HIDEventSystemBackend::field);            \
        if (!fn) return fallback;                                          \
        try {                                                              \
            return fn(table->context __VA_OPT__(, ) __VA_ARGS__);          \
        } catch (...) {                                                    \
            return failure;                                                \
        }                                                                  \
    } while (0)

// The first set operation the calling thread saw fail since it last asked:
// the settings library's setters return nothing, so this is how their caller
// learns that the event system (a session that refused, say) did not take
// what was sent.
thread_local HIDStatus firstSetFailure = HID_STATUS_SUCCESS;

HIDStatus noted(HIDStatus status) {
    if (status != HID_STATUS_SUCCESS && firstSetFailure == HID_STATUS_SUCCESS)
        firstSetFailure = status;
    return status;
}

HIDStatus sendParameter(HIDConnection connection, PropertyValueRef key, const void *bytes,
                        uint32_t size) {
    HID_CALL(hidSetParameter, HID_STATUS_UNSUPPORTED, HID_STATUS_ERROR, connection, key, bytes,
             size);
}

HIDStatus sendProperties(HIDConnection connection, PropertyValueRef properties) {
    HID_CALL(connectionSetProperties, HID_STATUS_UNSUPPORTED, HID_STATUS_ERROR, connection,
             properties);
}

HIDStatus sendProperty(HIDConnection connection, PropertyValueRef key, PropertyValueRef value) {
    HID_CALL(connectionSetProperty, HID_STATUS_UNSUPPORTED, HID_STATUS_ERROR, connection, key,
             value);
}

}  // namespace

extern "C" {

HIDConnection openEventStatus(void) { HID_CALL(openEventStatus, 0, 0); }

void setClickTime(HIDConnection connection, double seconds) {
    HID_CALL(setClickTime, , , connection, seconds);
}

void setClickSpace(HIDConnection connection, const ClickSpace *space) {
    HID_CALL(setClickSpace, , , connection, space);
}

double clickTime(HIDConnection connection) { HID_CALL(clickTime, 0.0, 0.0, connection); }

HIDStatus hidSetParameter(HIDConnection connection, PropertyValueRef key, const void *bytes,
                          uint32_t size) {
    return noted(sendParameter(connection, key, bytes, size));
}

HIDStatus hidGetParameter(HIDConnection connection, PropertyValueRef key, uint32_t maxSize,
                          void *buffer, uint32_t *actualSize) {
    HID_CALL(hidGetParameter, HID_STATUS_UNSUPPORTED, HID_STATUS_ERROR, connection, key, maxSize,
             buffer, actualSize);
}

HIDStatus connectionSetProperties(HIDConnection connection, PropertyValueRef properties) {
    return noted(sendProperties(connection, properties));
}

HIDStatus connectionSetProperty(HIDConnection connection, PropertyValueRef key,
                                PropertyValueRef value) {
    return noted(sendProperty(connection, key, value));
}

PropertyValueRef hidPlatformCopyShippedFolder(void) {
    try {
        std::string folder = hidbackend::shippedFolder();
        return folder.empty() ? nullptr : createString(folder.c_str());
    } catch (...) {
        return nullptr;
    }
}

HIDStatus hidEventSystemTakeSetFailure(void) {
    HIDStatus status = firstSetFailure;
    firstSetFailure = HID_STATUS_SUCCESS;
    return status;
}

HIDStatus getMasterPort(HIDConnection bootstrapPort, HIDConnection *registryPort) {
    HID_CALL(getMasterPort, HID_STATUS_UNSUPPORTED, HID_STATUS_ERROR, bootstrapPort, registryPort);
}

PropertyValueRef serviceMatching(const char *className) {
    HID_CALL(serviceMatching, nullptr, nullptr, className);
}

HIDStatus getMatchingServices(HIDConnection registryPort, PropertyValueRef matching,
                              HIDConnection *iterator) {
    const HIDEventSystemBackend *table = current();
    auto fn = member(table, &HIDEventSystemBackend::getMatchingServices);
    if (!fn) {
        pv::release(matching);  // taken over on every outcome
        return HID_STATUS_UNSUPPORTED;
    }
    try {
        return fn(table->context, registryPort, matching, iterator);
    } catch (...) {
        return HID_STATUS_ERROR;  // the member had `matching` as its own
    }
}

HIDConnection iteratorNext(HIDConnection iterator) { HID_CALL(iteratorNext, 0, 0, iterator); }

HIDStatus serviceOpen(HIDConnection service, HIDConnection owningTask, uint32_t type,
                      HIDConnection *connection) {
    HID_CALL(serviceOpen, HID_STATUS_UNSUPPORTED, HID_STATUS_ERROR, service, owningTask, type,
             connection);
}

HIDStatus objectRelease(HIDConnection object) {
    HID_CALL(objectRelease, HID_STATUS_UNSUPPORTED, HID_STATUS_ERROR, object);
}

HIDStatus serviceClose(HIDConnection connection) {
    HID_CALL(serviceClose, HID_STATUS_UNSUPPORTED, HID_STATUS_ERROR, connection);
}

PropertyValueRef hidEventSystemCopyState(void) { HID_CALL(copyState, nullptr, nullptr); }

HIDStatus hidEventSystemWatch(int (*changed)(void *data), void *data) {
    if (!changed) return HID_STATUS_BAD_ARGUMENT;
    HID_CALL(watch, HID_STATUS_UNSUPPORTED, HID_STATUS_ERROR, changed, data);
}

HIDStatus hidEventSystemWatchOpen(void (*changed)(void *data), void *data,
                                  HIDEventSystemWatch **watch) {
    if (!changed || !watch) return HID_STATUS_BAD_ARGUMENT;
    const HIDEventSystemBackend *table = current();
    if (!table) return HID_STATUS_UNSUPPORTED;
    hidbackend::WatchSource source;
    HIDStatus status = hidbackend::watchSourceOf(*table, &source);
    if (status != HID_STATUS_SUCCESS) return status;
    return hidbackend::openWatch(source, changed, data, watch);
}

// The registry's ports are plain words here; they only have to be the same
// for every call of a process and never 0.
HIDConnection hidBootstrapPort(void) { return 0x0B00; }
HIDConnection hidTaskSelf(void) { return static_cast<HIDConnection>(getpid()); }

bool hidEventSystemSetBackend(const HIDEventSystemBackend *backend) {
    if (!backend) {
        useBuiltin.store(true, std::memory_order_release);
        return true;
    }
    if (backend->size < offsetof(HIDEventSystemBackend, copyState)) return false;
    auto *copy = new (std::nothrow) Installed{};
    if (!copy) return false;
    std::memcpy(&copy->table, backend, std::min<size_t>(backend->size, sizeof copy->table));
    copy->table.size = std::min<uint32_t>(backend->size, sizeof copy->table);
    std::lock_guard lock(installMutex);
    copy->previous = history;
    history = copy;
    installed.store(copy, std::memory_order_release);
    useBuiltin.store(false, std::memory_order_release);
    return true;
}

}  // extern "C"
