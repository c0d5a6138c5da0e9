/* SPDX-License-Identifier: MIT */
// The local event system's handles: event-status connections, the registry
// port, iterators, services and service connections. Handles belong to the
// process that got them; they are words in an in-memory table.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_HANDLES_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_HANDLES_H

#include <cstdint>
#include <string>
#include <vector>

#include <hidprefs/platform/event_system.h>

namespace hidbackend::local {

enum class Kind : uint32_t {
    EventStatus = 1u << 0,
    RegistryPort = 1u << 1,
    Iterator = 1u << 2,
    Service = 1u << 3,
    ServiceConnection = 1u << 4,
};

// A set of kinds, for the operations that accept several.
using Kinds = uint32_t;
constexpr Kinds kinds(Kind kind) { return static_cast<Kinds>(kind); }
constexpr Kinds operator|(Kind a, Kind b) { return kinds(a) | kinds(b); }

// A fresh handle of `kind` bound to the service class `className`; 0 when
// none can be made. Never 0 on success, and never one in use.
HIDConnection openHandle(Kind kind, const std::string &className);

// A fresh iterator over services of the classes `classes`, in order.
HIDConnection openIterator(std::vector<std::string> classes);

// The process's registry port, made on first use; it lives as long as the process.
HIDConnection registryPort();

// Whether `handle` is open and of one of `accepted`; its service class goes
// to *className (optional).
bool findHandle(HIDConnection handle, Kinds accepted, std::string *className = nullptr);

// Closes `handle` when it is open and of one of `accepted`.
bool closeHandle(HIDConnection handle, Kinds accepted);

// A fresh service handle for the iterator's next class; 0 when `iterator`
// is not an open iterator or has none left.
HIDConnection iteratorNextService(HIDConnection iterator);

}  // namespace hidbackend::local

#endif
