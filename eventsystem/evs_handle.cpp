// SPDX-License-Identifier: MIT
#include "eventsystem/evs_handle.h"

#include <atomic>

#include <hidprefs/hidprefs.h>

namespace hidprefs {
namespace {

// 0 until an open succeeds; never closed. Relaxed loads and stores are the
// plain word accesses the handle needs, without a data race in C++ terms. The
// first open is deliberately unguarded: callers make their first use on one
// thread before others start.
std::atomic<HIDConnection> evsHandle{0};

}  // namespace

HIDConnection obtainEVSHandle() {
    HIDConnection handle = evsHandle.load(std::memory_order_relaxed);
    if (handle != 0) return handle;
    handle = openEventStatus();
    evsHandle.store(handle, std::memory_order_relaxed);
    return handle;
}

}  // namespace hidprefs

extern "C" HIDConnection getEVSHandle(void) { return hidprefs::obtainEVSHandle(); }
