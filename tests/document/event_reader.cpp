// The event-interface reader, as the store had it (see event_reader.h).
#include "event_reader.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/document.h"

namespace eventreader {
namespace {

using json = nlohmann::json;
using store::kMaxDictionaryDepth;

constexpr std::string_view kVersionMember = "version";
constexpr std::string_view kValuesMember = "values";
constexpr int64_t kVersion = 1;
constexpr std::string_view kNumberTag = "number";
constexpr std::string_view kStringTag = "string";
constexpr std::string_view kDictionaryTag = "dictionary";

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The event handler of the JSON parser. Each open JSON object is one frame:
// the record itself, a dictionary of entries (the record's values or a stored
// dictionary), or a tagged value.
class Reader {
public:
    pv::Ref take() { return std::move(values_); }

    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(json::number_integer_t value) { return number(value); }
    bool number_unsigned(json::number_unsigned_t value) {
        return value <= uint64_t(INT32_MAX) && number(int64_t(value));
    }
    bool number_float(json::number_float_t, const json::string_t &) { return false; }
    bool binary(json::binary_t &) { return false; }
    bool start_array(size_t) { return false; }
    bool end_array() { return false; }
    bool parse_error(size_t, const std::string &, const nlohmann::detail::exception &) {
        return false;
    }

    bool start_object(size_t) {
        if (frames_.empty()) {
            if (done_) return false;
            frames_.reserve(2 * kMaxDictionaryDepth + 3);
            frames_.emplace_back(Frame::Record);
            return true;
        }
        Frame &top = frames_.back();
        switch (top.kind) {
        case Frame::Record:
            return top.member == Member::Values && pushEntries();
        case Frame::Entries:
            frames_.emplace_back(Frame::Tagged);
            return true;
        case Frame::Tagged:
            // The record's own values are one level; a stored dictionary adds one.
            return top.tag == Tag::Dictionary && !top.value &&
                   entriesDepth_ <= kMaxDictionaryDepth && pushEntries();
        }
        return false;
    }

    bool key(json::string_t &name) {
        if (frames_.empty()) return false;
        Frame &top = frames_.back();
        switch (top.kind) {
        case Frame::Record:
            if (name == kVersionMember && !top.sawVersion) {
                top.sawVersion = true;
                top.member = Member::Version;
                return true;
            }
            if (name == kValuesMember && !top.sawValues) {
                top.sawValues = true;
                top.member = Member::Values;
                return true;
            }
            return false;
        case Frame::Entries:
            if (holdsNul(name)) return false;
            top.key = pv::Ref(pv::makeString(name));
            return bool(top.key);
        case Frame::Tagged:
            if (top.tag != Tag::None) return false;  // one member only
            if (name == kNumberTag) top.tag = Tag::Number;
            else if (name == kStringTag) top.tag = Tag::String;
            else if (name == kDictionaryTag) top.tag = Tag::Dictionary;
            else return false;
            return true;
        }
        return false;
    }

    bool string(json::string_t &text) {
        if (frames_.empty()) return false;  // a bare string is not a record
        Frame &top = frames_.back();
        if (top.kind != Frame::Tagged || top.tag != Tag::String || top.value || holdsNul(text))
            return false;
        top.value = pv::Ref(pv::makeString(text));
        return bool(top.value);
    }

    bool end_object() {
        if (frames_.empty()) return false;
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        switch (frame.kind) {
        case Frame::Record:
            done_ = true;
            return frame.sawVersion && frame.sawValues && frame.member == Member::None;
        case Frame::Entries: {
            --entriesDepth_;
            Frame &parent = frames_.back();
            if (parent.kind == Frame::Record) {
                values_ = std::move(frame.dict);
                parent.member = Member::None;
            } else {
                parent.value = std::move(frame.dict);
            }
            return true;
        }
        case Frame::Tagged: {
            if (!frame.value) return false;  // {} or a tag without its value
            Frame &parent = frames_.back();
            size_t before = pv::dictCount(parent.dict.get());
            pv::dictAdd(parent.dict.get(), parent.key.get(), frame.value.get());
            parent.key = pv::Ref();
            // Not added: the key came twice (or memory ran out).
            return pv::dictCount(parent.dict.get()) == before + 1;
        }
        }
        return false;
    }

private:
    enum class Member { None, Version, Values };
    enum class Tag { None, Number, String, Dictionary };

    struct Frame {
        enum Kind { Record, Entries, Tagged };
        explicit Frame(Kind k) : kind(k) {}
        Kind kind;
        // Record: the member whose value comes next, and the members seen.
        Member member = Member::None;
        bool sawVersion = false;
        bool sawValues = false;
        // Entries: the dictionary being filled and the key of the entry being read.
        pv::Ref dict;
        pv::Ref key;
        // Tagged: the kind its one member names, and the value read under it.
        Tag tag = Tag::None;
        pv::Ref value;
    };

    bool pushEntries() {
        Frame frame(Frame::Entries);
        frame.dict = pv::Ref(pv::makeDictionary(0));
        if (!frame.dict) return false;
        frames_.push_back(std::move(frame));
        ++entriesDepth_;
        return true;
    }

    bool number(int64_t value) {
        if (frames_.empty()) return false;  // a bare number is not a record
        Frame &top = frames_.back();
        if (top.kind == Frame::Record) {
            if (top.member != Member::Version || value != kVersion) return false;
            top.member = Member::None;
            return true;
        }
        if (top.kind != Frame::Tagged || top.tag != Tag::Number || top.value ||
            value < INT32_MIN || value > INT32_MAX)
            return false;
        top.value = pv::Ref(pv::makeFrozenNumber(int32_t(value)));
        return bool(top.value);
    }

    std::vector<Frame> frames_;
    size_t entriesDepth_ = 0;
    bool done_ = false;
    pv::Ref values_;
};

// --- the writer as it was, piece by piece -----------------------------------

bool writeString(std::string_view text, std::string &out) {
    if (holdsNul(text)) return false;
    bool plain = true;
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return true;
    }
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

pv::Ref parseDocument(std::string_view bytes) {
    // The JSON library takes a NUL for the end of its input, so the events
    // alone would let one and anything after it follow a record. A record
    // file never holds one (the store refuses such a file before reading
    // it), and the store's reader takes it for damage.
    if (holdsNul(bytes)) return pv::Ref();
    try {
        Reader reader;
        if (!json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &reader,
                             json::input_format_t::json, true, false))
            return pv::Ref();
        return reader.take();
    } catch (...) {
        return pv::Ref();  // out of memory inside the parser
    }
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

}  // namespace eventreader
