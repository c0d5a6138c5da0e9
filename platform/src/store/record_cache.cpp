// A few recently read records, each with the bytes it was parsed from.
#include "store/record_cache.h"

#include <mutex>
#include <vector>

#include "store/document.h"

namespace store {
namespace {

// A process reads few records (the keyboard type record in two scopes, a
// settings program's own), so a short list, newest parse first.
constexpr size_t kCachedRecords = 8;

struct Cached {
    std::string path;
    std::string bytes;
    pv::Ref values;  // empty: the bytes are not a record
};

std::mutex cacheMutex;
std::vector<Cached> &cache() {
    // Left to the end of the process: destroying it at exit could race a
    // thread still reading.
    static auto *entries = new std::vector<Cached>();
    return *entries;
}

}  // namespace

void rememberRecord(const std::string &path, std::string_view bytes, pv::Ref values) {
    try {
        Cached fresh{path, std::string(bytes), std::move(values)};
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto &entries = cache();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->path == path) {
                entries.erase(it);
                break;
            }
        if (entries.size() >= kCachedRecords) entries.pop_back();
        entries.insert(entries.begin(), std::move(fresh));
    } catch (...) {
        // Out of memory: the answer stands, it is just not kept.
    }
}

pv::Ref parsedRecord(const std::string &path, std::string_view bytes) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        for (const Cached &entry : cache())
            if (entry.path == path && entry.bytes == bytes)
                return pv::Ref(pv::retain(entry.values.get()));
    }
    pv::Ref values = parseDocument(bytes);
    pv::freeze(values.get());
    rememberRecord(path, bytes, pv::Ref(pv::retain(values.get())));
    return values;
}

}  // namespace store
