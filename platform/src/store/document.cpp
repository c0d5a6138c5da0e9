// SPDX-License-Identifier: MIT
// Reading and writing the record form described in document.h.
//
// Reading goes through the JSON library's event interface: the values are
// built as the parser reports them, with no JSON tree between, so a large
// record (thousands of keyboard identities) is never held twice. The library
// decides what JSON is (RFC 8259: its whitespace, escapes, surrogate pairs and
// UTF-8, a byte order mark at the start); the handler below decides what a
// record is. Writing leaves the escapes to the same library.
#include "store/document.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace store {
namespace {

using json = nlohmann::json;

constexpr std::string_view kVersionMember = "version";
constexpr std::string_view kValuesMember = "values";
constexpr int64_t kVersion = 1;
constexpr std::string_view kNumberTag = "number";
constexpr std::string_view kStringTag = "string";
constexpr std::string_view kDictionaryTag = "dictionary";

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The bytes a string's text may hold as they are in a written record: ASCII
// from the space up but the quote and the backslash. The writer escapes or
// checks anything else.
struct PlainBytes {
    bool plain[256];
    constexpr PlainBytes() : plain() {
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;

// --- reading -----------------------------------------------------------------

// The parser's events for one record, taken in the order the record form
// allows them; any other event stops the parse. Each stored value is made as
// soon as its last token is read, and each dictionary when its '}' is.
class RecordHandler {
public:
    RecordHandler() = default;
    RecordHandler(const RecordHandler &) = delete;
    RecordHandler &operator=(const RecordHandler &) = delete;
    ~RecordHandler() {
        for (Entry &entry : entries_) {
            pv::release(entry.first);
            pv::release(entry.second);
        }
    }

    // The record's values once the parse ended well (the record closed).
    pv::Ref take() { return expect_ == Expect::Nothing ? std::move(values_) : pv::Ref(); }
    // Whether the parse stopped because memory ran out, not for the bytes.
    bool outOfMemory() const { return outOfMemory_; }

    bool start_object(size_t) {
        switch (expect_) {
        case Expect::Record: expect_ = Expect::RecordMember; return true;
        case Expect::Dictionary:
            frames_.push_back(entries_.size());
            expect_ = Expect::EntryKey;
            return true;
        case Expect::Stored: expect_ = Expect::Tag; return true;
        default: return false;
        }
    }

    bool key(std::string &name) {
        switch (expect_) {
        case Expect::RecordMember:
            if (name == kVersionMember && !sawVersion_) {
                expect_ = Expect::Version;
                return true;
            }
            if (name == kValuesMember && !values_) {
                expect_ = Expect::Dictionary;
                return true;
            }
            return false;
        case Expect::EntryKey: {
            if (holdsNul(name)) return false;
            pv::Ref key(pv::makeString(name));
            if (!key) return exhausted();
            entries_.emplace_back(key.get(), nullptr);  // may throw: the Ref still owns it
            key.take();
            expect_ = Expect::Stored;
            return true;
        }
        case Expect::Tag:
            if (name == kNumberTag) expect_ = Expect::Number;
            else if (name == kStringTag) expect_ = Expect::Text;
            // `frames_` holds the dictionaries around this value.
            else if (name == kDictionaryTag && frames_.size() <= kMaxDictionaryDepth)
                expect_ = Expect::Dictionary;
            else return false;
            return true;
        default: return false;
        }
    }

    bool end_object() {
        switch (expect_) {
        case Expect::RecordMember:
            if (!sawVersion_ || !values_) return false;
            expect_ = Expect::Nothing;
            return true;
        case Expect::EntryKey: return closeDictionary();
        case Expect::StoredEnd: expect_ = Expect::EntryKey; return true;
        default: return false;
        }
    }

    bool number_integer(int64_t value) { return number(value); }
    bool number_unsigned(uint64_t value) {
        return value <= uint64_t(INT32_MAX) && number(int64_t(value));
    }

    bool string(std::string &text) {
        if (expect_ != Expect::Text || holdsNul(text)) return false;
        pv::Ref value(pv::makeString(text));
        return value ? stored(std::move(value)) : exhausted();
    }

    // A kind the store does not hold, or no record at all.
    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_float(double, const std::string &) { return false; }
    bool binary(json::binary_t &) { return false; }
    bool start_array(size_t) { return false; }
    bool end_array() { return false; }
    bool parse_error(size_t, const std::string &, const json::exception &) { return false; }

private:
    using Entry = std::pair<PropertyValueRef, PropertyValueRef>;

    enum class Expect {
        Record,        // the record's '{'
        RecordMember,  // "version" or "values", or the record's '}'
        Version,       // the version's number
        Dictionary,    // the '{' of a dictionary of stored values
        EntryKey,      // an entry's key, or its dictionary's '}'
        Stored,        // the '{' of a stored value
        Tag,           // the stored value's one member: its kind
        Number,
        Text,
        StoredEnd,     // the stored value's '}'
        Nothing,       // the record is closed
    };

    bool number(int64_t value) {
        if (expect_ == Expect::Version) {
            if (value != kVersion) return false;
            sawVersion_ = true;
            expect_ = Expect::RecordMember;
            return true;
        }
        if (expect_ != Expect::Number || value < INT32_MIN || value > INT32_MAX) return false;
        pv::Ref made(pv::makeFrozenNumber(int32_t(value)));
        return made ? stored(std::move(made)) : exhausted();
    }

    bool exhausted() {
        outOfMemory_ = true;
        return false;
    }

    // `value` becomes the value of the entry whose key was read last.
    bool stored(pv::Ref value) {
        entries_.back().second = value.take();
        expect_ = Expect::StoredEnd;
        return true;
    }

    // The entries of the innermost dictionary go into one of their exact
    // size, its index built once. It takes the entries' references, or
    // releases them when a key came twice (or memory ran out).
    bool closeDictionary() {
        size_t first = frames_.back();
        frames_.pop_back();
        bool repeated = false;
        pv::Ref dict(pv::makeDictionaryTaking(entries_.data() + first, entries_.size() - first,
                                              repeated));
        entries_.resize(first);
        if (!dict) return repeated ? false : exhausted();
        if (frames_.empty()) {
            values_ = std::move(dict);
            expect_ = Expect::RecordMember;
            return true;
        }
        return stored(std::move(dict));
    }

    Expect expect_ = Expect::Record;
    bool sawVersion_ = false;
    bool outOfMemory_ = false;
    pv::Ref values_;
    // The entries of the dictionaries being read, innermost last, each
    // holding a reference to its key and, once read, its value.
    std::vector<Entry> entries_;
    // Where each open dictionary's entries start in `entries_`, outermost first.
    std::vector<size_t> frames_;
};

// --- writing -----------------------------------------------------------------

// Text of plain bytes only: written as it is. (A NUL is not plain, so plain
// text needs no check for one.)
bool isPlain(std::string_view text) {
    for (unsigned char c : text)
        if (!kPlain.plain[c]) return false;
    return true;
}

bool writeString(std::string_view text, std::string &out) {
    if (isPlain(text)) {
        out += '"';
        out += text;
        out += '"';
        return true;
    }
    if (holdsNul(text)) return false;
    // Escapes and the UTF-8 check are the JSON library's; it throws on bad UTF-8.
    out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::strict);
    return true;
}

void writeIndent(size_t indent, std::string &out) { out.append(indent, ' '); }

bool writeEntries(PropertyValueRef dict, size_t level, size_t indent, std::string &out);

// `level`: how many stored dictionaries enclose `value`.
bool writeValue(PropertyValueRef value, size_t level, size_t indent, std::string &out) {
    switch (pv::kindOf(value)) {
    case PropertyKindNumber: {
        int32_t number = 0;
        pv::numberValue(value, &number);
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        out += "{\"number\": ";
        out.append(digits, end);
        out += '}';
        return true;
    }
    case PropertyKindString:
        out += "{\"string\": ";
        if (!writeString(pv::stringView(value), out)) return false;
        out += '}';
        return true;
    case PropertyKindDictionary:
        if (level + 1 > kMaxDictionaryDepth) return false;
        out += "{\"dictionary\": ";
        if (!writeEntries(value, level + 1, indent, out)) return false;
        out += '}';
        return true;
    default:
        return false;
    }
}

// The line of an entry of a plain, short key and a number, the most common
// (every keyboard identity), made whole and appended at once; the same bytes
// writeEntries makes of it piece by piece. False, with nothing written, for
// any other entry.
bool writeNumberLine(std::string_view key, PropertyValueRef value, bool first, size_t indent,
                     std::string &out) {
    constexpr std::string_view kOpen = ": {\"number\": ";
    char line[192];
    int32_t number = 0;
    if (key.size() + indent > 128 || !pv::numberValue(value, &number) || !isPlain(key))
        return false;
    char *at = line;
    if (!first) {
        *at++ = ',';
        *at++ = '\n';
    }
    std::memset(at, ' ', indent);
    at += indent;
    *at++ = '"';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    *at++ = '"';
    std::memcpy(at, kOpen.data(), kOpen.size());
    at += kOpen.size();
    at = std::to_chars(at, line + sizeof line, number).ptr;
    *at++ = '}';
    out.append(line, size_t(at - line));
    return true;
}

// One entry per line, so that a record reads (and diffs) well by eye.
bool writeEntries(PropertyValueRef dict, size_t level, size_t indent, std::string &out) {
    if (pv::dictCount(dict) == 0) {
        out += "{}";
        return true;
    }
    out += "{\n";
    bool ok = true;
    bool first = true;
    pv::dictEach(dict, [&](PropertyValueRef key, PropertyValueRef value) {
        if (!ok) return;
        if (writeNumberLine(pv::stringView(key), value, first, indent + 2, out)) {
            first = false;
            return;
        }
        if (!first) out += ",\n";
        first = false;
        writeIndent(indent + 2, out);
        ok = writeString(pv::stringView(key), out);
        if (!ok) return;
        out += ": ";
        ok = writeValue(value, level, indent + 2, out);
    });
    if (!ok) return false;
    out += '\n';
    writeIndent(indent, out);
    out += '}';
    return true;
}

}  // namespace

pv::Ref parseDocument(std::string_view bytes, bool *outOfMemory) {
    bool exhausted = false;
    pv::Ref values;
    // The parser takes a NUL for the end of its input; in a record a NUL
    // byte is damage wherever it stands, after the document too.
    if (!holdsNul(bytes)) {
        try {
            RecordHandler handler;
            // Strict: nothing but space may follow the record.
            if (json::sax_parse(bytes.begin(), bytes.end(), &handler, json::input_format_t::json,
                                true, false))
                values = handler.take();
            exhausted = handler.outOfMemory();
        } catch (...) {
            // The handler and the parser throw nothing but std::bad_alloc.
            exhausted = true;
        }
    }
    if (outOfMemory) *outOfMemory = exhausted && !values;
    return values;
}

bool serialiseDocument(PropertyValueRef values, std::string &out) {
    if (pv::kindOf(values) != PropertyKindDictionary) return false;
    try {
        out.clear();
        out += "{\n  \"version\": 1,\n  \"values\": ";
        if (!writeEntries(values, 0, 2, out)) return false;
        out += "\n}\n";
        return true;
    } catch (...) {
        return false;  // text that is not UTF-8, or out of memory
    }
}

}  // namespace store
