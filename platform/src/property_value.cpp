// Reference-counted property values.
//
// Every value starts with the public PropertyValue head. Strings, heap or
// constant, share one layout (head, text pointer, length), so that constant
// strings laid out at compile time read exactly like made ones. Dictionaries
// keep their entries in insertion order in a vector and add a hash index once
// they outgrow a short linear scan: the keyboard type record can hold
// thousands of identities.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <functional>
#include <vector>

#include "values.h"

namespace pv {
namespace {

using Entry = std::pair<PropertyValueRef, PropertyValueRef>;

struct Number {
    PropertyValue head;
    int32_t value;
};

// Same layout as PropertyConstantString.
struct String {
    PropertyValue head;
    const char *text;
    size_t length;
};
static_assert(sizeof(String) == sizeof(PropertyConstantString));
static_assert(offsetof(String, text) == offsetof(PropertyConstantString, text_));
static_assert(offsetof(String, length) == offsetof(PropertyConstantString, length_));

// Set on dictionaries that must not change any more (see freeze()).
constexpr uint32_t kFrozen = 2;

// Below this many entries a linear scan beats hashing.
constexpr size_t kIndexThreshold = 8;

// The index is an open-addressing table of entry positions (position + 1; 0
// is an empty slot), probed linearly: one allocation however many entries,
// where a node-based map would make one per entry, and a copy of a large
// dictionary builds it at once.
struct Dictionary {
    PropertyValue head;
    std::vector<Entry> entries;
    std::vector<uint32_t> slots;  // empty: no index, lookups scan
};

PropertyValue makeHead(PropertyKind kind) { return PropertyValue{uint32_t(kind), 0, 1}; }

String *asString(PropertyValueRef v) {
    return v && v->kind_ == PropertyKindString ? reinterpret_cast<String *>(v) : nullptr;
}
Number *asNumber(PropertyValueRef v) {
    return v && v->kind_ == PropertyKindNumber ? reinterpret_cast<Number *>(v) : nullptr;
}
Dictionary *asDictionary(PropertyValueRef v) {
    return v && v->kind_ == PropertyKindDictionary ? reinterpret_cast<Dictionary *>(v) : nullptr;
}

size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

void placeInIndex(Dictionary *d, size_t position) {
    size_t mask = d->slots.size() - 1;
    size_t at = hashOf(stringView(d->entries[position].first)) & mask;
    while (d->slots[at] != 0) at = (at + 1) & mask;
    d->slots[at] = uint32_t(position + 1);
}

// (Re)builds the index with room for at least `room` entries at half load.
void buildIndex(Dictionary *d, size_t room) {
    size_t size = 16;
    while (size < room * 2) size *= 2;
    try {
        d->slots.assign(size, 0);
    } catch (...) {
        std::vector<uint32_t>().swap(d->slots);  // lookups stay linear, still correct
        return;
    }
    for (size_t i = 0; i < d->entries.size(); ++i) placeInIndex(d, i);
}

// Position of `key` in `d`, or -1.
ptrdiff_t find(const Dictionary *d, std::string_view key) {
    if (!d->slots.empty()) {
        size_t mask = d->slots.size() - 1;
        for (size_t at = hashOf(key) & mask; d->slots[at] != 0; at = (at + 1) & mask) {
            size_t position = d->slots[at] - 1;
            if (stringView(d->entries[position].first) == key) return ptrdiff_t(position);
        }
        return -1;
    }
    for (size_t i = 0; i < d->entries.size(); ++i)
        if (stringView(d->entries[i].first) == key) return ptrdiff_t(i);
    return -1;
}

// Inserts or (when `replace`) replaces; the dictionary takes its own references.
void put(PropertyValueRef dict, PropertyValueRef key, PropertyValueRef value, bool replace) {
    Dictionary *d = asDictionary(dict);
    if (!d || (d->head.flags_ & kFrozen) || !asString(key) || !value) return;
    ptrdiff_t at = find(d, stringView(key));
    if (at >= 0) {
        if (!replace) return;
        retain(value);
        release(std::exchange(d->entries[size_t(at)].second, value));
        return;
    }
    if (d->entries.size() >= UINT32_MAX - 1) return;  // positions must fit a slot
    try {
        d->entries.emplace_back(key, value);
    } catch (...) {
        return;  // out of memory: the entry is not added
    }
    retain(key);
    retain(value);
    size_t count = d->entries.size();
    if (!d->slots.empty() && count * 2 <= d->slots.size())
        placeInIndex(d, count - 1);
    else if (count > kIndexThreshold)
        // Room for what the dictionary was made to hold, so a large copy
        // does not rebuild as it fills.
        buildIndex(d, std::max(count, d->entries.capacity()));
}

void destroy(PropertyValueRef v) {
    switch (v->kind_) {
    case PropertyKindNumber:
        delete reinterpret_cast<Number *>(v);
        break;
    case PropertyKindString:
        std::free(reinterpret_cast<String *>(v));  // text is allocated with the head
        break;
    case PropertyKindDictionary: {
        auto *d = reinterpret_cast<Dictionary *>(v);
        for (auto &[key, value] : d->entries) {
            release(key);
            release(value);
        }
        delete d;
        break;
    }
    default:
        break;
    }
}

}  // namespace

PropertyValueRef makeNumber(int32_t value) {
    auto *n = new (std::nothrow) Number{makeHead(PropertyKindNumber), value};
    return n ? &n->head : nullptr;
}

PropertyValueRef makeString(std::string_view text) {
    void *block = std::malloc(sizeof(String) + text.size() + 1);
    if (!block) return nullptr;
    auto *s = static_cast<String *>(block);
    char *chars = static_cast<char *>(block) + sizeof(String);
    std::memcpy(chars, text.data(), text.size());
    chars[text.size()] = '\0';
    s->head = makeHead(PropertyKindString);
    s->text = chars;
    s->length = text.size();
    return &s->head;
}

PropertyValueRef makeDictionary(size_t capacity) {
    auto *d = new (std::nothrow) Dictionary{makeHead(PropertyKindDictionary), {}, {}};
    if (!d) return nullptr;
    try {
        d->entries.reserve(capacity);
    } catch (...) {
        delete d;
        return nullptr;
    }
    return &d->head;
}

PropertyValueRef retain(PropertyValueRef value) {
    if (value && !(value->flags_ & PROPERTY_FLAG_CONSTANT))
        std::atomic_ref<intptr_t>(value->refs_).fetch_add(1, std::memory_order_relaxed);
    return value;
}

void release(PropertyValueRef value) {
    if (!value || (value->flags_ & PROPERTY_FLAG_CONSTANT)) return;
    if (std::atomic_ref<intptr_t>(value->refs_).fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroy(value);
}

uint32_t kindOf(PropertyValueRef value) { return value ? value->kind_ : 0; }

bool numberValue(PropertyValueRef value, int32_t *out) {
    Number *n = asNumber(value);
    if (!n) return false;
    if (out) *out = n->value;
    return true;
}

std::string_view stringView(PropertyValueRef value) {
    String *s = asString(value);
    return s ? std::string_view(s->text, s->length) : std::string_view();
}

void dictSet(PropertyValueRef dict, PropertyValueRef key, PropertyValueRef value) {
    put(dict, key, value, true);
}

void dictAdd(PropertyValueRef dict, PropertyValueRef key, PropertyValueRef value) {
    put(dict, key, value, false);
}

PropertyValueRef dictGet(PropertyValueRef dict, std::string_view key) {
    Dictionary *d = asDictionary(dict);
    if (!d) return nullptr;
    ptrdiff_t at = find(d, key);
    return at < 0 ? nullptr : d->entries[size_t(at)].second;
}

PropertyValueRef dictGet(PropertyValueRef dict, PropertyValueRef key) {
    return asString(key) ? dictGet(dict, stringView(key)) : nullptr;
}

size_t dictCount(PropertyValueRef dict) {
    Dictionary *d = asDictionary(dict);
    return d ? d->entries.size() : 0;
}

void dictForEach(PropertyValueRef dict,
                 void (*fn)(void *context, PropertyValueRef key, PropertyValueRef value),
                 void *context) {
    Dictionary *d = asDictionary(dict);
    if (!d) return;
    for (const auto &[key, value] : d->entries) fn(context, key, value);
}

bool equal(PropertyValueRef a, PropertyValueRef b) {
    if (a == b) return a != nullptr;
    if (!a || !b || a->kind_ != b->kind_) return false;
    switch (a->kind_) {
    case PropertyKindNumber:
        return asNumber(a)->value == asNumber(b)->value;
    case PropertyKindString:
        return stringView(a) == stringView(b);
    case PropertyKindDictionary: {
        Dictionary *da = asDictionary(a);
        Dictionary *db = asDictionary(b);
        if (da->entries.size() != db->entries.size()) return false;
        for (const auto &[key, value] : da->entries)
            if (!equal(value, dictGet(b, stringView(key)))) return false;
        return true;
    }
    default:
        return false;
    }
}

void freeze(PropertyValueRef value) {
    if (!value || (value->flags_ & (kFrozen | PROPERTY_FLAG_CONSTANT))) return;
    if (Dictionary *d = asDictionary(value))
        for (const auto &[key, item] : d->entries) {
            freeze(key);
            freeze(item);
        }
    value->flags_ |= kFrozen;
}

bool isFrozen(PropertyValueRef value) {
    return value && (value->flags_ & (kFrozen | PROPERTY_FLAG_CONSTANT));
}

PropertyValueRef frozenCopy(PropertyValueRef value) {
    if (!value || isFrozen(value)) return retain(value);
    Ref copy;
    switch (value->kind_) {
    case PropertyKindNumber:
        copy = Ref(makeNumber(asNumber(value)->value));
        break;
    case PropertyKindString:
        copy = Ref(makeString(stringView(value)));
        break;
    case PropertyKindDictionary: {
        Dictionary *d = asDictionary(value);
        copy = Ref(makeDictionary(d->entries.size()));
        if (!copy) return nullptr;
        for (const auto &[key, item] : d->entries) {
            Ref keyCopy(frozenCopy(key));
            Ref itemCopy(frozenCopy(item));
            if (!keyCopy || !itemCopy) return nullptr;
            dictSet(copy.get(), keyCopy.get(), itemCopy.get());
        }
        if (dictCount(copy.get()) != d->entries.size()) return nullptr;
        break;
    }
    default:
        return nullptr;
    }
    if (!copy) return nullptr;
    copy.get()->flags_ |= kFrozen;
    return copy.take();
}

}  // namespace pv

// --- the exported C interface ------------------------------------------------

extern "C" {

PropertyValueRef createNumber(int32_t value) { return pv::makeNumber(value); }

PropertyValueRef createString(const char *text) {
    return text ? pv::makeString(text) : nullptr;
}

PropertyValueRef createStringWithFormat(PropertyValueRef format, ...) {
    std::string_view f = pv::stringView(format);
    if (f.data() == nullptr) return nullptr;
    // The text of a string value is always NUL-terminated.
    char small[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, f.data(), args);
    va_end(args);
    if (n < 0) return nullptr;
    if (size_t(n) < sizeof small) return pv::makeString(std::string_view(small, size_t(n)));
    char *big = static_cast<char *>(std::malloc(size_t(n) + 1));
    if (!big) return nullptr;
    va_start(args, format);
    std::vsnprintf(big, size_t(n) + 1, f.data(), args);
    va_end(args);
    PropertyValueRef result = pv::makeString(std::string_view(big, size_t(n)));
    std::free(big);
    return result;
}

PropertyValueRef createMutableDictionary(int32_t capacity) {
    return pv::makeDictionary(capacity > 0 ? size_t(capacity) : 0);
}

PropertyValueRef createMutableDictionaryCopy(int32_t capacity, PropertyValueRef dictionary) {
    if (pv::kindOf(dictionary) != PropertyKindDictionary) return nullptr;
    size_t count = pv::dictCount(dictionary);
    size_t room = capacity > 0 && size_t(capacity) > count ? size_t(capacity) : count;
    pv::Ref copy(pv::makeDictionary(room));
    if (!copy) return nullptr;
    pv::dictEach(dictionary, [&](PropertyValueRef key, PropertyValueRef value) {
        pv::dictSet(copy.get(), key, value);
    });
    if (pv::dictCount(copy.get()) != count) return nullptr;  // out of memory while copying
    return copy.take();
}

PropertyValueRef retainValue(PropertyValueRef value) { return pv::retain(value); }
void releaseValue(PropertyValueRef value) { pv::release(value); }

bool isDictionary(PropertyValueRef value) { return pv::kindOf(value) == PropertyKindDictionary; }
bool isNumber(PropertyValueRef value) { return pv::kindOf(value) == PropertyKindNumber; }
bool isString(PropertyValueRef value) { return pv::kindOf(value) == PropertyKindString; }

bool numberGetValue(PropertyValueRef value, int32_t *out) { return pv::numberValue(value, out); }

const char *stringGetCString(PropertyValueRef value) {
    return pv::kindOf(value) == PropertyKindString ? pv::stringView(value).data() : nullptr;
}

bool valuesEqual(PropertyValueRef a, PropertyValueRef b) { return pv::equal(a, b); }

void dictionarySetValue(PropertyValueRef dictionary, PropertyValueRef key, PropertyValueRef value) {
    pv::dictSet(dictionary, key, value);
}

void dictionaryAddValue(PropertyValueRef dictionary, PropertyValueRef key, PropertyValueRef value) {
    pv::dictAdd(dictionary, key, value);
}

bool dictionaryContainsKey(PropertyValueRef dictionary, PropertyValueRef key) {
    return pv::dictGet(dictionary, key) != nullptr;
}

PropertyValueRef dictionaryGetValue(PropertyValueRef dictionary, PropertyValueRef key) {
    return pv::dictGet(dictionary, key);
}

int32_t dictionaryGetCount(PropertyValueRef dictionary) {
    return int32_t(pv::dictCount(dictionary));
}

void dictionaryGetKeysAndValues(PropertyValueRef dictionary, PropertyValueRef *keys,
                                PropertyValueRef *values) {
    size_t i = 0;
    pv::dictEach(dictionary, [&](PropertyValueRef key, PropertyValueRef value) {
        if (keys) keys[i] = key;
        if (values) values[i] = value;
        ++i;
    });
}

}  // extern "C"
