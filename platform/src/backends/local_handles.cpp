// SPDX-License-Identifier: MIT
#include "backends/local_handles.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace hidbackend::local {
namespace {

struct Handle {
    Kind kind;
    std::string className;
    std::deque<std::string> pending;  // an iterator's classes still to come
};

std::mutex mutex;
std::unordered_map<HIDConnection, Handle> table;
// Handles start well away from small words, so that a stray small number
// (a status, a count) is never mistaken for one.
HIDConnection nextWord = 0x10000;
HIDConnection port = 0;

// Must hold `mutex`.
HIDConnection insert(Handle handle) {
    for (size_t tries = 0; tries < table.size() + 1; ++tries) {
        HIDConnection word = nextWord++;
        if (word == 0 || table.count(word)) continue;
        table.emplace(word, std::move(handle));
        return word;
    }
    return 0;
}

}  // namespace

HIDConnection openHandle(Kind kind, const std::string &className) {
    std::lock_guard lock(mutex);
    return insert(Handle{kind, className, {}});
}

HIDConnection openIterator(std::vector<std::string> classes) {
    std::lock_guard lock(mutex);
    return insert(Handle{Kind::Iterator, "", {classes.begin(), classes.end()}});
}

HIDConnection registryPort() {
    std::lock_guard lock(mutex);
    if (port == 0) port = insert(Handle{Kind::RegistryPort, "", {}});
    return port;
}

bool findHandle(HIDConnection handle, Kinds accepted, std::string *className) {
    std::lock_guard lock(mutex);
    auto it = table.find(handle);
    if (it == table.end() || !(kinds(it->second.kind) & accepted)) return false;
    if (className) *className = it->second.className;
    return true;
}

bool closeHandle(HIDConnection handle, Kinds accepted) {
    std::lock_guard lock(mutex);
    auto it = table.find(handle);
    if (it == table.end() || !(kinds(it->second.kind) & accepted)) return false;
    table.erase(it);
    return true;
}

HIDConnection iteratorNextService(HIDConnection iterator) {
    std::lock_guard lock(mutex);
    auto it = table.find(iterator);
    if (it == table.end() || it->second.kind != Kind::Iterator || it->second.pending.empty())
        return 0;
    std::string className = std::move(it->second.pending.front());
    it->second.pending.pop_front();
    // `it` is not used after the insert, which may rehash the table.
    return insert(Handle{Kind::Service, std::move(className), {}});
}

}  // namespace hidbackend::local
