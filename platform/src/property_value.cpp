// SPDX-License-Identifier: MIT
// Reference-counted property values.
//
// Every value starts with the public PropertyValue head. Strings, made or
// constant, share one layout (head, text pointer, length), so that constant
// strings laid out at compile time read exactly like made ones. A dictionary
// keeps its entries in insertion order in one array; once it holds more than
// a few, a hash index of the entries' positions finds a key without a scan,
// as the keyboard type record can hold thousands of identities.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "values.h"

namespace pv {
namespace {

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

struct Entry {
    PropertyValueRef key;  // always a string
    PropertyValueRef value;
};

// The index is an open-addressing table, probed linearly, of entry
// positions plus one (0 is an empty slot), kept at most half full.
struct Dictionary {
    PropertyValue head;
    Entry *entries;
    size_t count;
    size_t room;
    uint32_t *slots;  // nullptr: no index, lookups scan the entries
    size_t slotCount;
};

// Set on values that must not change any more (see freeze()).
constexpr uint32_t kFrozen = 2;

// Up to this many entries a scan is as quick as the index.
constexpr size_t kIndexThreshold = 8;

// An entry's position plus one fits a slot of the index.
constexpr size_t kMostEntries = UINT32_MAX - 1;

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

// The text of a string value (a dictionary's key is always one).
std::string_view textOf(PropertyValueRef string) {
    auto *s = reinterpret_cast<String *>(string);
    return std::string_view(s->text, s->length);
}

size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

void placeInIndex(Dictionary *d, size_t position) {
    size_t mask = d->slotCount - 1;
    size_t at = hashOf(textOf(d->entries[position].key)) & mask;
    while (d->slots[at] != 0) at = (at + 1) & mask;
    d->slots[at] = uint32_t(position + 1);
}

// Makes the index anew, half full at `room` entries. Out of memory, the
// dictionary goes without one: lookups scan, and are still right.
void rebuildIndex(Dictionary *d, size_t room) {
    std::free(d->slots);
    d->slots = nullptr;
    d->slotCount = 0;
    size_t size = 16;
    while (size < room * 2) size *= 2;
    auto *slots = static_cast<uint32_t *>(std::calloc(size, sizeof(uint32_t)));
    if (!slots) return;
    d->slots = slots;
    d->slotCount = size;
    for (size_t i = 0; i < d->count; ++i) placeInIndex(d, i);
}

// Position of `key` in `d`, or -1.
ptrdiff_t find(const Dictionary *d, std::string_view key) {
    if (d->slots) {
        size_t mask = d->slotCount - 1;
        for (size_t at = hashOf(key) & mask; d->slots[at] != 0; at = (at + 1) & mask) {
            size_t position = d->slots[at] - 1;
            if (textOf(d->entries[position].key) == key) return ptrdiff_t(position);
        }
        return -1;
    }
    for (size_t i = 0; i < d->count; ++i)
        if (textOf(d->entries[i].key) == key) return ptrdiff_t(i);
    return -1;
}

// Room for one more entry; false when memory is exhausted.
bool makeRoom(Dictionary *d) {
    if (d->count < d->room) return true;
    size_t room = d->room < 4 ? 8 : d->room * 2;
    if (room > SIZE_MAX / sizeof(Entry)) return false;
    auto *entries = static_cast<Entry *>(std::realloc(d->entries, room * sizeof(Entry)));
    if (!entries) return false;
    d->entries = entries;
    d->room = room;
    return true;
}

// Adds an entry whose key the dictionary does not hold, taking over the
// references the caller passes; false when memory is exhausted.
bool append(Dictionary *d, PropertyValueRef key, PropertyValueRef value) {
    if (d->count >= kMostEntries || !makeRoom(d)) return false;
    d->entries[d->count++] = Entry{key, value};
    if (d->slots && d->count * 2 <= d->slotCount)
        placeInIndex(d, d->count - 1);
    else if (d->count > kIndexThreshold)
        // Room for what the dictionary was made to hold, so that filling a
        // large one does not make its index again and again.
        rebuildIndex(d, std::max(d->count, d->room));
    return true;
}

// Inserts, or (when `replace`) replaces the value of a key it holds; the
// dictionary takes its own references. Out of memory, nothing is added.
void put(PropertyValueRef dict, PropertyValueRef key, PropertyValueRef value, bool replace) {
    Dictionary *d = asDictionary(dict);
    if (!d || (d->head.flags_ & kFrozen) || !asString(key) || !value) return;
    ptrdiff_t at = find(d, textOf(key));
    if (at >= 0) {
        if (!replace) return;
        retain(value);
        release(std::exchange(d->entries[size_t(at)].value, value));
        return;
    }
    if (append(d, key, value)) {
        retain(key);
        retain(value);
    }
}

void destroy(PropertyValueRef v) {
    if (Dictionary *d = asDictionary(v)) {
        for (size_t i = 0; i < d->count; ++i) {
            release(d->entries[i].key);
            release(d->entries[i].value);
        }
        std::free(d->entries);
        std::free(d->slots);
    }
    // A string's text is allocated with its head.
    std::free(v);
}

}  // namespace

PropertyValueRef makeNumber(int32_t value) {
    auto *n = static_cast<Number *>(std::malloc(sizeof(Number)));
    if (!n) return nullptr;
    n->head = makeHead(PropertyKindNumber);
    n->value = value;
    return &n->head;
}

namespace {

// The numbers makeFrozenNumber shares: keyboard types, flags and levels.
constexpr int32_t kSharedLowest = -128;
constexpr int32_t kSharedHighest = 255;
constexpr size_t kSharedCount = size_t(kSharedHighest - kSharedLowest + 1);

struct SharedNumbers {
    Number numbers[kSharedCount];
};

constexpr SharedNumbers makeSharedNumbers() {
    SharedNumbers shared{};
    for (size_t i = 0; i < kSharedCount; ++i)
        shared.numbers[i] = Number{
            PropertyValue{uint32_t(PropertyKindNumber), PROPERTY_FLAG_CONSTANT | kFrozen, 0},
            kSharedLowest + int32_t(i)};
    return shared;
}

// Read-only: nothing writes to a constant value.
constexpr SharedNumbers kSharedNumbers = makeSharedNumbers();

}  // namespace

PropertyValueRef makeFrozenNumber(int32_t value) {
    if (value >= kSharedLowest && value <= kSharedHighest)
        return const_cast<PropertyValueRef>(&kSharedNumbers.numbers[value - kSharedLowest].head);
    PropertyValueRef number = makeNumber(value);
    if (number) number->flags_ |= kFrozen;
    return number;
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
    if (capacity > SIZE_MAX / sizeof(Entry)) return nullptr;
    auto *d = static_cast<Dictionary *>(std::malloc(sizeof(Dictionary)));
    if (!d) return nullptr;
    *d = Dictionary{makeHead(PropertyKindDictionary), nullptr, 0, capacity, nullptr, 0};
    if (capacity) {
        d->entries = static_cast<Entry *>(std::malloc(capacity * sizeof(Entry)));
        if (!d->entries) {
            std::free(d);
            return nullptr;
        }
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
    return asString(value) ? textOf(value) : std::string_view();
}

void dictSet(PropertyValueRef dict, PropertyValueRef key, PropertyValueRef value) {
    put(dict, key, value, true);
}

void dictAdd(PropertyValueRef dict, PropertyValueRef key, PropertyValueRef value) {
    put(dict, key, value, false);
}

PropertyValueRef makeDictionaryTaking(std::pair<PropertyValueRef, PropertyValueRef> *entries,
                                      size_t count, bool &repeated) {
    repeated = false;
    Dictionary *d = asDictionary(makeDictionary(count));
    if (d && count > kIndexThreshold) rebuildIndex(d, count);
    size_t taken = 0;
    for (; d && taken < count; ++taken) {
        auto [key, value] = entries[taken];
        // A key that comes twice fails the whole dictionary.
        if (find(d, textOf(key)) >= 0) {
            repeated = true;
            break;
        }
        if (!append(d, key, value)) break;
    }
    if (d && taken == count) return &d->head;
    // What the dictionary took goes with it; the rest is released here.
    for (size_t i = taken; i < count; ++i) {
        release(entries[i].first);
        release(entries[i].second);
    }
    if (d) destroy(&d->head);
    return nullptr;
}

PropertyValueRef dictGet(PropertyValueRef dict, std::string_view key) {
    Dictionary *d = asDictionary(dict);
    if (!d) return nullptr;
    ptrdiff_t at = find(d, key);
    return at < 0 ? nullptr : d->entries[size_t(at)].value;
}

PropertyValueRef dictGet(PropertyValueRef dict, PropertyValueRef key) {
    return asString(key) ? dictGet(dict, textOf(key)) : nullptr;
}

size_t dictCount(PropertyValueRef dict) {
    Dictionary *d = asDictionary(dict);
    return d ? d->count : 0;
}

void dictForEach(PropertyValueRef dict,
                 void (*fn)(void *context, PropertyValueRef key, PropertyValueRef value),
                 void *context) {
    Dictionary *d = asDictionary(dict);
    if (!d) return;
    for (size_t i = 0; i < d->count; ++i) fn(context, d->entries[i].key, d->entries[i].value);
}

bool equal(PropertyValueRef a, PropertyValueRef b) {
    if (a == b) return a != nullptr;
    if (!a || !b || a->kind_ != b->kind_) return false;
    switch (a->kind_) {
    case PropertyKindNumber:
        return asNumber(a)->value == asNumber(b)->value;
    case PropertyKindString:
        return textOf(a) == textOf(b);
    case PropertyKindDictionary: {
        Dictionary *da = asDictionary(a);
        if (da->count != dictCount(b)) return false;
        for (size_t i = 0; i < da->count; ++i)
            if (!equal(da->entries[i].value, dictGet(b, da->entries[i].key))) return false;
        return true;
    }
    default:
        return false;
    }
}

void freeze(PropertyValueRef value) {
    if (!value || isFrozen(value)) return;
    if (Dictionary *d = asDictionary(value))
        for (size_t i = 0; i < d->count; ++i) {
            freeze(d->entries[i].key);
            freeze(d->entries[i].value);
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
        copy = Ref(makeString(textOf(value)));
        break;
    case PropertyKindDictionary: {
        Dictionary *d = asDictionary(value);
        copy = Ref(makeDictionary(d->count));
        if (!copy) return nullptr;
        Dictionary *c = asDictionary(copy.get());
        if (d->count > kIndexThreshold) rebuildIndex(c, d->count);
        // The keys of `value` are distinct, and so are their copies.
        for (size_t i = 0; i < d->count; ++i) {
            Ref keyCopy(frozenCopy(d->entries[i].key));
            Ref itemCopy(frozenCopy(d->entries[i].value));
            if (!keyCopy || !itemCopy || !append(c, keyCopy.get(), itemCopy.get())) return nullptr;
            keyCopy.take();  // the copy holds them now
            itemCopy.take();
        }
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
    // The text of a string value is always NUL-terminated.
    const char *f = pv::stringView(format).data();
    if (!f) return nullptr;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(nullptr, 0, f, args);
    va_end(args);
    if (n < 0) return nullptr;
    char *text = static_cast<char *>(std::malloc(size_t(n) + 1));
    if (!text) return nullptr;
    va_start(args, format);
    std::vsnprintf(text, size_t(n) + 1, f, args);
    va_end(args);
    PropertyValueRef result = pv::makeString(std::string_view(text, size_t(n)));
    std::free(text);
    return result;
}

PropertyValueRef createMutableDictionary(int32_t capacity) {
    return pv::makeDictionary(capacity > 0 ? size_t(capacity) : 0);
}

PropertyValueRef createMutableDictionaryCopy(int32_t capacity, PropertyValueRef dictionary) {
    if (pv::kindOf(dictionary) != PropertyKindDictionary) return nullptr;
    // A copy is made to be added to: room for one entry more than it holds,
    // so that the first addition does not double its room (and its index).
    size_t count = pv::dictCount(dictionary);
    pv::Ref copy(pv::makeDictionary(std::max(count + 1, capacity > 0 ? size_t(capacity) : 0)));
    if (!copy) return nullptr;
    pv::dictEach(dictionary, [&](PropertyValueRef key, PropertyValueRef value) {
        pv::dictAdd(copy.get(), key, value);
    });
    return copy.take();
}

PropertyValueRef retainValue(PropertyValueRef value) { return pv::retain(value); }
void releaseValue(PropertyValueRef value) { pv::release(value); }

bool isDictionary(PropertyValueRef value) { return pv::kindOf(value) == PropertyKindDictionary; }
bool isNumber(PropertyValueRef value) { return pv::kindOf(value) == PropertyKindNumber; }
bool isString(PropertyValueRef value) { return pv::kindOf(value) == PropertyKindString; }

bool numberGetValue(PropertyValueRef value, int32_t *out) { return pv::numberValue(value, out); }

const char *stringGetCString(PropertyValueRef value) {
    return isString(value) ? pv::stringView(value).data() : nullptr;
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
