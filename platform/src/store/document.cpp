// Reading and writing the record form described in document.h.
//
// Reading is a parser of its own for exactly the record form, which builds
// the values as it goes: a large record (thousands of keyboard identities) is
// never held twice, once as a JSON tree and once as values, and a record read
// after another writer replaced it costs little more than its bytes. It keeps
// the JSON library's rules for what JSON is (RFC 8259: its whitespace,
// escapes, surrogate pairs and UTF-8), and takes a byte order mark at the
// start as that library does. Writing leaves the escapes to that library.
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

// --- reading -----------------------------------------------------------------

// The bytes JSON allows between tokens.
inline bool isSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Length of the UTF-8 sequence that starts at `p` (its first byte 0x80 or
// above), or 0 when it is not one: overlong forms, surrogates and code points
// past U+10FFFF are not UTF-8 (RFC 3629).
size_t utf8Length(const unsigned char *p, const unsigned char *end) {
    auto in = [&](size_t i, unsigned char low, unsigned char high) {
        return size_t(end - p) > i && p[i] >= low && p[i] <= high;
    };
    unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// The bytes a string's text may hold as they are, in a record read or
// written: ASCII from the space up but the quote and the backslash. Anything
// else ends the reader's quick scan, and the writer escapes or checks it.
struct PlainBytes {
    bool plain[256];
    constexpr PlainBytes() : plain() {
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;

// A strict reader of exactly the record form: JSON (RFC 8259) as the store
// writes it, and anything else that is the same record in other spacing,
// member order or escapes. It builds the values as it reads, with no tree and
// no copy of the text between. The first byte that does not fit stops it.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : p_(reinterpret_cast<const unsigned char *>(bytes.data())), end_(p_ + bytes.size()) {}

    ~Reader() {
        for (Entry &entry : entries_) {
            pv::release(entry.first);
            pv::release(entry.second);
        }
    }

    pv::Ref read() {
        // A byte order mark may open the file.
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
        pv::Ref values;
        if (!readRecord(values)) return pv::Ref();
        skipSpace();
        if (p_ != end_) return pv::Ref();  // anything after the record is damage, a NUL too
        return values;
    }

private:
    using Entry = std::pair<PropertyValueRef, PropertyValueRef>;

    void skipSpace() {
        while (p_ != end_ && isSpace(*p_)) ++p_;
    }

    // Skips space, then takes `c`.
    bool take(unsigned char c) {
        skipSpace();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    // After an object's '{' (or a member): true and `more` for ',' then a member,
    // true and !more for '}'.
    bool next(bool &more) {
        skipSpace();
        if (p_ == end_) return false;
        if (*p_ == ',') {
            ++p_;
            more = true;
            return true;
        }
        if (*p_ == '}') {
            ++p_;
            more = false;
            return true;
        }
        return false;
    }

    // A string, its opening quote next (after space). `text` views the input
    // when the string has no escapes, or `scratch_` when it has. A NUL, raw or
    // escaped, is never part of a record's text.
    bool readString(std::string_view &text) {
        if (!take('"')) return false;
        const unsigned char *start = p_;
        while (true) {
            while (p_ != end_ && kPlain.plain[*p_]) ++p_;
            if (p_ == end_) return false;
            unsigned char c = *p_;
            if (c == '"') {
                text = std::string_view(reinterpret_cast<const char *>(start), size_t(p_ - start));
                ++p_;
                return true;
            }
            if (c == '\\') break;
            if (c < 0x20) return false;  // control characters, NUL among them
            size_t length = utf8Length(p_, end_);
            if (length == 0) return false;
            p_ += length;
        }
        scratch_.assign(reinterpret_cast<const char *>(start), size_t(p_ - start));
        while (true) {
            const unsigned char *run = p_;
            while (p_ != end_ && kPlain.plain[*p_]) ++p_;
            scratch_.append(reinterpret_cast<const char *>(run), size_t(p_ - run));
            if (p_ == end_) return false;
            unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                text = scratch_;
                return true;
            }
            if (c == '\\') {
                if (!readEscape()) return false;
                continue;
            }
            if (c < 0x20) return false;
            size_t length = utf8Length(p_, end_);
            if (length == 0) return false;
            scratch_.append(reinterpret_cast<const char *>(p_), length);
            p_ += length;
        }
    }

    // Four hex digits of a \u escape.
    bool readHex4(uint32_t &unit) {
        if (end_ - p_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned char c = *p_++;
            uint32_t digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return false;
            unit = unit << 4 | digit;
        }
        return true;
    }

    // One escape, its backslash next; appends what it stands for to scratch_.
    bool readEscape() {
        ++p_;
        if (p_ == end_) return false;
        char c = char(*p_++);
        switch (c) {
        case '"': case '\\': case '/': scratch_ += c; return true;
        case 'b': scratch_ += '\b'; return true;
        case 'f': scratch_ += '\f'; return true;
        case 'n': scratch_ += '\n'; return true;
        case 'r': scratch_ += '\r'; return true;
        case 't': scratch_ += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        uint32_t code = 0;
        if (!readHex4(code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate stands only with the low one after it.
            uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        if (code == 0) return false;
        if (code < 0x80) {
            scratch_ += char(code);
        } else if (code < 0x800) {
            scratch_ += char(0xC0 | code >> 6);
            scratch_ += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            scratch_ += char(0xE0 | code >> 12);
            scratch_ += char(0x80 | (code >> 6 & 0x3F));
            scratch_ += char(0x80 | (code & 0x3F));
        } else {
            scratch_ += char(0xF0 | code >> 18);
            scratch_ += char(0x80 | (code >> 12 & 0x3F));
            scratch_ += char(0x80 | (code >> 6 & 0x3F));
            scratch_ += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    // A number that is an integer of 32 bits, after space: an optional minus,
    // then 0 or digits that do not start with 0. A fraction or an exponent
    // makes it a kind the store does not hold.
    bool readNumber(int32_t &out) {
        skipSpace();
        bool negative = p_ != end_ && *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        int64_t value = 0;
        if (*p_ == '0') {
            ++p_;
        } else {
            // Eleven digits are past 32 bits; so are ten above 2147483648.
            const unsigned char *first = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                if (p_ - first == 10) return false;
                value = value * 10 + (*p_++ - '0');
            }
        }
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        if (negative) value = -value;
        if (value < INT32_MIN || value > INT32_MAX) return false;
        out = int32_t(value);
        return true;
    }

    // {"version": 1, "values": {...}}, members in either order, each once.
    bool readRecord(pv::Ref &values) {
        if (!take('{')) return false;
        bool sawVersion = false;
        bool more = true;
        skipSpace();
        if (p_ != end_ && *p_ == '}') return false;  // no members
        while (more) {
            std::string_view name;
            if (!readString(name) || !take(':')) return false;
            if (name == kVersionMember && !sawVersion) {
                int32_t version = 0;
                if (!readNumber(version) || version != kVersion) return false;
                sawVersion = true;
            } else if (name == kValuesMember && !values) {
                if (!take('{')) return false;
                values = readEntries(1);
                if (!values) return false;
            } else {
                return false;
            }
            if (!next(more)) return false;
        }
        return sawVersion && values;
    }

    // The members of a dictionary of stored values, its '{' taken: `depth` is
    // how many dictionaries hold them, the record's values being the first.
    // The entries gather in entries_ and go into a dictionary of their exact
    // size, its index built once, when its '}' is read.
    pv::Ref readEntries(size_t depth) {
        size_t first = entries_.size();
        skipSpace();
        bool more = true;
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            more = false;
        }
        while (more) {
            std::string_view name;
            if (!readString(name) || !take(':')) return pv::Ref();
            pv::Ref key(pv::makeString(name));
            if (!key) return pv::Ref();
            pv::Ref value = readValue(depth);
            if (!value) return pv::Ref();
            entries_.emplace_back(key.get(), value.get());  // may throw: the Refs still own them
            key.take();
            value.take();
            if (!next(more)) return pv::Ref();
        }
        // The dictionary takes the entries' references, or releases them
        // when a key came twice (or memory ran out).
        pv::Ref dict(pv::makeDictionaryTaking(entries_.data() + first, entries_.size() - first));
        entries_.resize(first);
        return dict;
    }

    // A stored value: an object whose one member names its kind.
    pv::Ref readValue(size_t depth) {
        std::string_view tag;
        if (!take('{') || !readString(tag) || !take(':')) return pv::Ref();
        pv::Ref value;
        if (tag == kNumberTag) {
            int32_t number = 0;
            if (!readNumber(number)) return pv::Ref();
            value = pv::Ref(pv::makeFrozenNumber(number));
        } else if (tag == kStringTag) {
            std::string_view text;
            if (!readString(text)) return pv::Ref();
            value = pv::Ref(pv::makeString(text));
        } else if (tag == kDictionaryTag) {
            if (depth > kMaxDictionaryDepth || !take('{')) return pv::Ref();
            value = readEntries(depth + 1);
        }
        if (!value || !take('}')) return pv::Ref();
        return value;
    }

    const unsigned char *p_;
    const unsigned char *end_;
    // The entries of the dictionaries being read, innermost last; each holds
    // a reference to its key and its value.
    std::vector<Entry> entries_;
    std::string scratch_;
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

pv::Ref parseDocument(std::string_view bytes) {
    try {
        return Reader(bytes).read();
    } catch (...) {
        return pv::Ref();  // out of memory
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

}  // namespace store
