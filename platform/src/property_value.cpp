// Reference-counted property values.
//
// Every value starts with the public PropertyValue head. Strings, heap or
// constant, share one layout (head, text pointer, length), so that constant
// strings laid out at compile time read exactly like made ones. Dictionaries
// keep their entries in insertion order in an array and add a hash index once
// they outgrow a short linear scan: the keyboard type record can hold
// thousands of identities.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <functional>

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

// Dictionaries made with room for at most this many entries (a driver's
// property set has room for twelve) keep them in the same allocation as the
// dictionary itself: one allocation in all. Larger ones, and small ones that
// outgrow their room, keep them in an array of their own.
constexpr size_t kInlineEntries = 16;

// The index is an open-addressing table of entry positions (position + 1; 0
// is an empty slot), probed linearly: one allocation however many entries,
// where a node-based map would make one per entry, and a copy of a large
// dictionary builds it at once.
struct Dictionary {
    PropertyValue head;
    Entry *entries;   // inlineEntries() or an array of its own
    size_t count;
    size_t room;
    uint32_t *slots;  // nullptr: no index, lookups scan
    size_t slotCount;
    // Bit (length % 64) is set for every key length present: a scan for a key
    // of a length no entry has ends before it starts (entries are never
    // removed, so the bits only ever need setting).
    uint64_t lengths;
    // Followed, for dictionaries made small, by room for `room` entries.
    Entry *inlineEntries() { return reinterpret_cast<Entry *>(this + 1); }
    bool entriesInline() { return entries == inlineEntries(); }
};
static_assert(sizeof(Dictionary) % alignof(Entry) == 0);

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

// A key of a dictionary: always a string.
std::string_view keyText(PropertyValueRef key) {
    auto *s = reinterpret_cast<String *>(key);
    return std::string_view(s->text, s->length);
}

size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

void placeInIndex(Dictionary *d, size_t position) {
    size_t mask = d->slotCount - 1;
    size_t at = hashOf(keyText(d->entries[position].first)) & mask;
    while (d->slots[at] != 0) at = (at + 1) & mask;
    d->slots[at] = uint32_t(position + 1);
}

// (Re)builds the index with room for at least `room` entries at half load.
void buildIndex(Dictionary *d, size_t room) {
    size_t size = 16;
    while (size < room * 2) size *= 2;
    auto *slots = static_cast<uint32_t *>(std::calloc(size, sizeof(uint32_t)));
    if (!slots) return;  // lookups go on with the index there is (or scan): still correct
    std::free(d->slots);
    d->slots = slots;
    d->slotCount = size;
    for (size_t i = 0; i < d->count; ++i) placeInIndex(d, i);
}

// Gives `to`, a copy of `from` whose entries are all in place (the same keys
// at the same positions), the index it needs: `from`'s own when it would be
// of the same size, since the same keys at the same positions probe the same
// way, or one built at once.
void indexLike(Dictionary *to, const Dictionary *from) {
    to->lengths = from->lengths;
    if (to->count <= kIndexThreshold) return;
    size_t room = std::max(to->count, to->room);
    size_t size = 16;
    while (size < room * 2) size *= 2;
    if (from->slots && from->slotCount == size) {
        auto *slots = static_cast<uint32_t *>(std::malloc(size * sizeof(uint32_t)));
        if (slots) {
            std::memcpy(slots, from->slots, size * sizeof(uint32_t));
            to->slots = slots;
            to->slotCount = size;
            return;
        }
    }
    buildIndex(to, room);
}

// Copies the entries of `from` into `to`, just made with room for them all:
// the keys of one dictionary are distinct already, so none is searched for.
void copyEntries(Dictionary *to, const Dictionary *from) {
    for (size_t i = 0; i < from->count; ++i)
        new (&to->entries[i])
            Entry(retain(from->entries[i].first), retain(from->entries[i].second));
    to->count = from->count;
    indexLike(to, from);
}

uint64_t lengthBit(size_t length) { return uint64_t(1) << (length % 64); }

template <typename Word>
Word wordAt(const char *text) {
    Word word;
    std::memcpy(&word, text, sizeof word);
    return word;
}

// Whether two texts of `length` bytes are the same, compared a word at a time
// (the last word overlapping the one before) and without a call: a scan of a
// small dictionary compares every key of the length it looks for, and the
// keys of a property set are a dozen or two bytes long.
inline bool sameText(const char *a, const char *b, size_t length) {
    if (length >= 8) {
        size_t at = 0;
        for (; at + 8 < length; at += 8)
            if (wordAt<uint64_t>(a + at) != wordAt<uint64_t>(b + at)) return false;
        return wordAt<uint64_t>(a + length - 8) == wordAt<uint64_t>(b + length - 8);
    }
    if (length >= 4)
        return wordAt<uint32_t>(a) == wordAt<uint32_t>(b) &&
               wordAt<uint32_t>(a + length - 4) == wordAt<uint32_t>(b + length - 4);
    for (size_t at = 0; at < length; ++at)
        if (a[at] != b[at]) return false;
    return true;
}

// Position of `key` among the entries of `d`, which has no index, or -1.
inline __attribute__((always_inline)) ptrdiff_t scan(const Dictionary *d, std::string_view key,
                                                   PropertyValueRef same) {
    for (size_t i = 0; i < d->count; ++i) {
        PropertyValueRef k = d->entries[i].first;
        if (k == same) return ptrdiff_t(i);
        auto *s = reinterpret_cast<const String *>(k);
        if (s->length == key.size() && sameText(s->text, key.data(), key.size()))
            return ptrdiff_t(i);
    }
    return -1;
}

// Position of `key` in `d`, or -1. `same` is the key's own object when the
// caller has one: the keys a caller sends are mostly the very constant
// strings already in the dictionary, found without comparing text.
inline __attribute__((always_inline)) ptrdiff_t find(const Dictionary *d, std::string_view key,
                                                   PropertyValueRef same = nullptr) {
    if (d->slots) {
        size_t mask = d->slotCount - 1;
        for (size_t at = hashOf(key) & mask; d->slots[at] != 0; at = (at + 1) & mask) {
            size_t position = d->slots[at] - 1;
            PropertyValueRef k = d->entries[position].first;
            if (k == same || keyText(k) == key) return ptrdiff_t(position);
        }
        return -1;
    }
    if (!(d->lengths & lengthBit(key.size()))) return -1;
    return scan(d, key, same);
}

// Room for one more entry; false when memory is exhausted.
bool makeRoom(Dictionary *d) {
    if (d->count < d->room) return true;
    size_t room = d->room < 4 ? 8 : d->room * 2;
    if (room > SIZE_MAX / sizeof(Entry)) return false;
    auto *entries = static_cast<Entry *>(std::malloc(room * sizeof(Entry)));
    if (!entries) return false;
    if (d->count) std::memcpy(static_cast<void *>(entries), d->entries, d->count * sizeof(Entry));
    if (!d->entriesInline()) std::free(d->entries);
    d->entries = entries;
    d->room = room;
    return true;
}

// Inserts or (when `replace`) replaces, in every case; the dictionary takes
// its own references. put() takes the common ones before they come here.
__attribute__((noinline)) void putSlow(Dictionary *d, PropertyValueRef key,
                                       PropertyValueRef value, bool replace) {
    ptrdiff_t at = find(d, keyText(key), key);
    if (at >= 0) {
        if (!replace) return;
        retain(value);
        release(std::exchange(d->entries[size_t(at)].second, value));
        return;
    }
    if (d->count >= UINT32_MAX - 1) return;  // positions must fit a slot
    if (!makeRoom(d)) return;                // out of memory: the entry is not added
    new (&d->entries[d->count++]) Entry(key, value);
    d->lengths |= lengthBit(keyText(key).size());
    retain(key);
    retain(value);
    size_t count = d->count;
    if (d->slots && count * 2 <= d->slotCount)
        placeInIndex(d, count - 1);
    else if (count > kIndexThreshold)
        // Room for what the dictionary was made to hold, so a large copy
        // does not rebuild as it fills.
        buildIndex(d, std::max(count, d->room));
}

// How a property set is filled: new keys added to a dictionary that has room
// for them and stays below the size that needs an index. put() hands every
// other case on to a function of its own, so that this one saves no
// registers and costs a few tests, the stores and the count.
bool appendsInPlace(const Dictionary *d) {
    return !d->slots && d->count < d->room && d->count < kIndexThreshold;
}

// Adds an entry at the end of a dictionary for which appendsInPlace() holds,
// `length` being its key's lengthBit().
inline void appendInPlace(Dictionary *d, PropertyValueRef key, PropertyValueRef value,
                          uint64_t length) {
    size_t count = d->count;
    new (&d->entries[count]) Entry(key, value);
    d->count = count + 1;
    d->lengths |= length;
    retain(key);
    retain(value);
}

// A key of a length some entry has: new unless the scan finds it.
__attribute__((noinline)) void putScanned(Dictionary *d, PropertyValueRef key,
                                          PropertyValueRef value, bool replace) {
    std::string_view text = keyText(key);
    if (scan(d, text, key) >= 0) return putSlow(d, key, value, replace);
    appendInPlace(d, key, value, lengthBit(text.size()));
}

// Inserts or (when `replace`) replaces; the dictionary takes its own references.
void put(PropertyValueRef dict, PropertyValueRef key, PropertyValueRef value, bool replace) {
    Dictionary *d = asDictionary(dict);
    if (!d || (d->head.flags_ & kFrozen) || !asString(key) || !value) return;
    if (!appendsInPlace(d)) return putSlow(d, key, value, replace);
    uint64_t length = lengthBit(keyText(key).size());
    if (d->lengths & length) return putScanned(d, key, value, replace);
    appendInPlace(d, key, value, length);
}

// Out of line: a release that does not free stays a test and an update.
__attribute__((noinline)) void destroy(PropertyValueRef v);

// Drops `count` references to `value` at once.
void releaseMany(PropertyValueRef value, intptr_t count) {
    if (value->flags_ & PROPERTY_FLAG_CONSTANT) return;
    std::atomic_ref<intptr_t> refs(value->refs_);
    if (refs.load(std::memory_order_acquire) == count ||
        refs.fetch_sub(count, std::memory_order_acq_rel) == count)
        destroy(value);
}

// Drops a small dictionary's references: its keys one by one (mostly
// constant strings, on which release does nothing), each distinct value once
// with all the references the dictionary holds on it. A property set refers
// to its two numbers, 0 and 1, from every entry, and each atomic update of a
// count costs more than the search for repeats.
void releaseGrouped(Dictionary *d) {
    // The distinct values met so far, each with the references held on it: a
    // property set has two, so the search for a repeat is a compare or two.
    PropertyValueRef distinct[kInlineEntries];
    intptr_t held[kInlineEntries];
    size_t kinds = 0;
    for (size_t i = 0, n = d->count; i < n; ++i) {
        PropertyValueRef key = d->entries[i].first;
        if (!(key->flags_ & PROPERTY_FLAG_CONSTANT)) releaseMany(key, 1);
        PropertyValueRef value = d->entries[i].second;
        size_t j = 0;
        while (j < kinds && distinct[j] != value) ++j;
        if (j == kinds) {
            distinct[kinds] = value;
            held[kinds++] = 1;
        } else {
            ++held[j];
        }
    }
    for (size_t j = 0; j < kinds; ++j) releaseMany(distinct[j], held[j]);
}

// Kept apart from destroy(), so that freeing a number or a string does not
// pay for the room a dictionary's release needs.
__attribute__((noinline)) void destroyDictionary(Dictionary *d) {
    if (d->count <= kInlineEntries) {
        releaseGrouped(d);
    } else {
        for (size_t i = 0; i < d->count; ++i) {
            release(d->entries[i].first);
            release(d->entries[i].second);
        }
    }
    if (!d->entriesInline()) std::free(d->entries);
    if (d->slots) std::free(d->slots);
    std::free(d);
}

void destroy(PropertyValueRef v) {
    switch (v->kind_) {
    case PropertyKindNumber:
        std::free(reinterpret_cast<Number *>(v));
        break;
    case PropertyKindString:
        std::free(reinterpret_cast<String *>(v));  // text is allocated with the head
        break;
    case PropertyKindDictionary:
        destroyDictionary(reinterpret_cast<Dictionary *>(v));
        break;
    default:
        break;
    }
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
    bool small = capacity <= kInlineEntries;
    if (!small && capacity > SIZE_MAX / sizeof(Entry)) return nullptr;
    size_t bytes = sizeof(Dictionary) + (small ? capacity * sizeof(Entry) : 0);
    auto *d = static_cast<Dictionary *>(std::malloc(bytes));
    if (!d) return nullptr;
    d->head = makeHead(PropertyKindDictionary);
    d->entries = d->inlineEntries();
    d->count = 0;
    d->room = small ? capacity : 0;
    d->slots = nullptr;
    d->slotCount = 0;
    d->lengths = 0;
    if (!small) {
        d->entries = static_cast<Entry *>(std::malloc(capacity * sizeof(Entry)));
        if (!d->entries) {
            std::free(d);
            return nullptr;
        }
        d->room = capacity;
    }
    return &d->head;
}

PropertyValueRef retain(PropertyValueRef value) {
    if (value && !(value->flags_ & PROPERTY_FLAG_CONSTANT))
        std::atomic_ref<intptr_t>(value->refs_).fetch_add(1, std::memory_order_relaxed);
    return value;
}

void release(PropertyValueRef value) {
    if (value) releaseMany(value, 1);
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

PropertyValueRef makeDictionaryTaking(std::pair<PropertyValueRef, PropertyValueRef> *entries,
                                      size_t count) {
    Dictionary *d = count < UINT32_MAX - 1 ? asDictionary(makeDictionary(count)) : nullptr;
    if (d && count > kIndexThreshold) buildIndex(d, count);
    size_t taken = 0;
    bool ok = d != nullptr;
    for (; ok && taken < count; ++taken) {
        PropertyValueRef key = entries[taken].first;
        std::string_view text = keyText(key);
        if (d->slots) {
            // Probed once: the free slot the search ends on is the entry's.
            size_t mask = d->slotCount - 1;
            size_t at = hashOf(text) & mask;
            for (; ok && d->slots[at] != 0; at = (at + 1) & mask)
                ok = keyText(d->entries[d->slots[at] - 1].first) != text;
            if (!ok) break;
            d->slots[at] = uint32_t(d->count + 1);
        } else if (find(d, text) >= 0) {
            ok = false;
            break;
        }
        d->entries[d->count++] = entries[taken];
        d->lengths |= lengthBit(text.size());
    }
    if (ok) return &d->head;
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
    return at < 0 ? nullptr : d->entries[size_t(at)].second;
}

PropertyValueRef dictGet(PropertyValueRef dict, PropertyValueRef key) {
    Dictionary *d = asDictionary(dict);
    if (!d || !asString(key)) return nullptr;
    ptrdiff_t at = find(d, keyText(key), key);
    return at < 0 ? nullptr : d->entries[size_t(at)].second;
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
    for (size_t i = 0; i < d->count; ++i) fn(context, d->entries[i].first, d->entries[i].second);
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
        if (da->count != db->count) return false;
        for (size_t i = 0; i < da->count; ++i) {
            // Most pairs compared hold their keys in the same order (a copy and
            // what it was made from): the entry at the same position, when its
            // key is the same, is the one a lookup would find.
            PropertyValueRef key = da->entries[i].first;
            PropertyValueRef other = db->entries[i].first;
            PropertyValueRef counterpart = key == other || keyText(key) == keyText(other)
                                               ? db->entries[i].second
                                               : dictGet(b, key);
            if (!equal(da->entries[i].second, counterpart)) return false;
        }
        return true;
    }
    default:
        return false;
    }
}

void freeze(PropertyValueRef value) {
    if (!value || (value->flags_ & (kFrozen | PROPERTY_FLAG_CONSTANT))) return;
    if (Dictionary *d = asDictionary(value))
        for (size_t i = 0; i < d->count; ++i) {
            freeze(d->entries[i].first);
            freeze(d->entries[i].second);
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
        copy = Ref(makeDictionary(d->count));
        if (!copy) return nullptr;
        Dictionary *c = asDictionary(copy.get());
        // The keys of `value` are distinct, and so are their copies: each
        // goes in place, and the index is made once at the end.
        for (size_t i = 0; i < d->count; ++i) {
            Ref keyCopy(frozenCopy(d->entries[i].first));
            Ref itemCopy(frozenCopy(d->entries[i].second));
            if (!keyCopy || !itemCopy) return nullptr;
            new (&c->entries[c->count++]) Entry(keyCopy.take(), itemCopy.take());
        }
        indexLike(c, d);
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

namespace {

// Formats made of text and plain "%d" conversions only (identities such as
// "%d-%d-%d") are written here, without the whole printf machinery. False for
// any other format, or when the text does not fit `size`: the caller then
// formats with vsnprintf() from arguments it starts afresh.
bool formatIntegers(std::string_view format, char *out, size_t size, va_list args, size_t &made) {
    size_t at = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '\0') return false;  // where printf would stop
        if (c == '%') {
            if (i + 1 >= format.size()) return false;
            char conversion = format[++i];
            if (conversion == '%') {
                if (at + 1 >= size) return false;
                out[at++] = '%';
                continue;
            }
            if (conversion != 'd') return false;
            auto [end, error] = std::to_chars(out + at, out + size - 1, va_arg(args, int));
            if (error != std::errc()) return false;
            at = size_t(end - out);
            continue;
        }
        if (at + 1 >= size) return false;
        out[at++] = c;
    }
    out[at] = '\0';
    made = at;
    return true;
}

}  // namespace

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
    size_t made = 0;
    bool done = formatIntegers(f, small, sizeof small, args, made);
    va_end(args);
    if (done) return pv::makeString(std::string_view(small, made));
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
    // A copy is made to be added to: room for one entry more than it holds,
    // so that the first addition does not double its room.
    size_t room = capacity > 0 && size_t(capacity) > count ? size_t(capacity) : count + 1;
    pv::Ref copy(pv::makeDictionary(room));
    if (!copy) return nullptr;
    pv::copyEntries(pv::asDictionary(copy.get()), pv::asDictionary(dictionary));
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
