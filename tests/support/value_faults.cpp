// SPDX-License-Identifier: MIT
#include "value_faults.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace hidtest {
namespace {

struct State {
    std::mutex mutex;
    bool armed = false;
    int numbers = 0;
    int dictionaries = 0;
    std::set<int> failingNumbers;
    std::set<int> failingDictionaries;
    std::vector<ValueEvent> events;
    std::function<void(const ValueEvent &)> observer;
};

// Made on first use and never destroyed: the platform may make or drop values
// before main and while static objects are destroyed at exit.
State &state() {
    static State *s = new State;
    return *s;
}

// The platform's own definition, the next one after this program's.
template <typename Function>
Function next(const char *name) {
    void *symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "value_faults: no %s after the test program's\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

void log(const ValueEvent &event) {
    State &s = state();
    std::function<void(const ValueEvent &)> observer;
    {
        std::lock_guard lock(s.mutex);
        if (!s.armed) return;
        s.events.push_back(event);
        observer = s.observer;
    }
    if (observer) observer(event);
}

// Whether this creation is one the test asked to fail; counts it when armed.
bool shouldFail(ValueOp op) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.armed) return false;
    if (op == ValueOp::CreateNumber) return s.failingNumbers.count(++s.numbers) != 0;
    return s.failingDictionaries.count(++s.dictionaries) != 0;
}

template <typename Make>
PropertyValueRef create(ValueOp op, int32_t argument, Make make) {
    PropertyValueRef value = shouldFail(op) ? nullptr : make();
    log({op, argument, value});
    return value;
}

}  // namespace

ValueFaults::ValueFaults() {
    clear();
    std::lock_guard lock(state().mutex);
    state().armed = true;
}

ValueFaults::~ValueFaults() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.armed = false;
    s.events.clear();
    s.failingNumbers.clear();
    s.failingDictionaries.clear();
    s.observer = nullptr;
}

void ValueFaults::failNumber(int nth) {
    std::lock_guard lock(state().mutex);
    state().failingNumbers.insert(state().numbers + nth);
}

void ValueFaults::failDictionary(int nth) {
    std::lock_guard lock(state().mutex);
    state().failingDictionaries.insert(state().dictionaries + nth);
}

std::vector<ValueEvent> ValueFaults::events() const {
    std::lock_guard lock(state().mutex);
    return state().events;
}

std::vector<PropertyValueRef> ValueFaults::created() const {
    std::vector<PropertyValueRef> values;
    for (const auto &event : events())
        if (event.op != ValueOp::Release && event.value) values.push_back(event.value);
    return values;
}

std::vector<PropertyValueRef> ValueFaults::released() const {
    std::vector<PropertyValueRef> values;
    for (const auto &event : events())
        if (event.op == ValueOp::Release) values.push_back(event.value);
    return values;
}

void ValueFaults::clear() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.events.clear();
    s.failingNumbers.clear();
    s.failingDictionaries.clear();
    s.numbers = 0;
    s.dictionaries = 0;
}

void ValueFaults::onEvent(std::function<void(const ValueEvent &)> observer) {
    std::lock_guard lock(state().mutex);
    state().observer = std::move(observer);
}

}  // namespace hidtest

// Exported from the test program (it is built with hidden visibility), so that
// the libraries' calls bind to these rather than to the platform's.
extern "C" {

__attribute__((visibility("default"))) PropertyValueRef createNumber(int32_t value) {
    static const auto real = hidtest::next<PropertyValueRef (*)(int32_t)>("createNumber");
    return hidtest::create(hidtest::ValueOp::CreateNumber, value, [&] { return real(value); });
}

__attribute__((visibility("default"))) PropertyValueRef createMutableDictionary(int32_t capacity) {
    static const auto real =
        hidtest::next<PropertyValueRef (*)(int32_t)>("createMutableDictionary");
    return hidtest::create(hidtest::ValueOp::CreateDictionary, capacity,
                           [&] { return real(capacity); });
}

__attribute__((visibility("default"))) void releaseValue(PropertyValueRef value) {
    static const auto real = hidtest::next<void (*)(PropertyValueRef)>("releaseValue");
    // Logged before the drop, while the value is still what it was.
    hidtest::log({hidtest::ValueOp::Release, 0, value});
    real(value);
}

}  // extern "C"
