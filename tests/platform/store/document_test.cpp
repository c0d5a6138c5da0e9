// SPDX-License-Identifier: MIT
// The record form's reader and writer, compiled in from the platform's
// sources (they are hidden in its library). What a case reads as is written
// by the writer and must read back as the same values.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "store/document.h"
#include "values.h"

namespace {

// Values built by hand, for what a case must read as.
pv::Ref number(int32_t value) { return pv::Ref(pv::makeNumber(value)); }
pv::Ref text(std::string_view value) { return pv::Ref(pv::makeString(value)); }
// The entries carry borrowed references, and each key's Ref ends with its turn of the loop. The
// result stays usable because the dictionary keeps its own hold on what is added; callers rely on
// that too when they pass number(1).get() from a temporary.
pv::Ref dict(std::initializer_list<std::pair<std::string_view, PropertyValueRef>> entries) {
    pv::Ref d(pv::makeDictionary(entries.size()));
    for (const auto &[name, value] : entries) {
        pv::Ref key = text(name);
        pv::dictAdd(d.get(), key.get(), value);
    }
    return d;
}

// Equal values (pv::equal) whose dictionaries also hold their entries in the
// same order.
bool sameTree(PropertyValueRef a, PropertyValueRef b) {
    // This must come before the walk: equal dictionaries have as many entries, which is what lets
    // the loop below index right by the size of left.
    if (!pv::equal(a, b)) return false;
    if (pv::kindOf(a) != PropertyKindDictionary) return true;
    // These pairs are borrowed from a and b and are valid while those live. Each list is in the
    // order dictEach visits, so comparing by position catches a reordering: a, b against b, a
    // fails at the first key even though the dictionaries are equal. Nested dictionaries get the
    // same check through the recursion.
    std::vector<std::pair<PropertyValueRef, PropertyValueRef>> left, right;
    pv::dictEach(a, [&](PropertyValueRef k, PropertyValueRef v) { left.emplace_back(k, v); });
    pv::dictEach(b, [&](PropertyValueRef k, PropertyValueRef v) { right.emplace_back(k, v); });
    for (size_t i = 0; i < left.size(); ++i)
        if (pv::stringView(left[i].first) != pv::stringView(right[i].first) ||
            !sameTree(left[i].second, right[i].second))
            return false;
    return true;
}

// The argument is spliced between the braces as it stands, so it must be ready-made JSON entries
// with their own commas; an empty string gives a record with no values.
std::string record(const std::string &values) {
    return R"({"version": 1, "values": {)" + values + "}}";
}
std::string one(const std::string &stored) { return record(R"("k": )" + stored); }
// The text is not escaped on the way in: backslash sequences, raw control bytes and broken UTF-8
// reach the parser exactly as a case spells them.
std::string textOf(const std::string &json) { return one(R"({"string": ")" + json + R"("})"); }

// `levels` stored dictionaries, one inside the other, around {"n": {"number": 1}}.
std::string nested(size_t levels) {
    // Each level opens two objects, the tagged value and the dictionary in it, hence two closing
    // braces per turn. The innermost key is "d" as well: nested(1) holds "d": {"dictionary": {"d":
    // {"number": 1}}}. The record's own values dictionary is not counted in levels.
    std::string open, close;
    for (size_t i = 0; i < levels; ++i) {
        open += R"({"dictionary": {"d": )";
        close += "}}";
    }
    return record(R"("d": )" + open + R"({"number": 1})" + close);
}
// Entries "k0".."k<count-1>" holding their number, then `extra`.
std::string many(size_t count, const std::string &extra = "") {
    // The separator goes before each entry but the first, so many(2) holds k0 and k1 with one
    // comma between them. Nothing is put before extra, which must bring its own leading comma.
    std::string values;
    for (size_t i = 0; i < count; ++i)
        values += (i ? ", " : "") + std::string("\"k") + std::to_string(i) + R"(": {"number": )" +
                  std::to_string(i) + "}";
    return record(values + extra);
}
// The values many(count) should read as when it has no extra. Keys are added in the same rising
// order, because sameTree compares entries by position.
pv::Ref manyValues(size_t count) {
    pv::Ref d(pv::makeDictionary(0));
    for (size_t i = 0; i < count; ++i) {
        pv::Ref key = text("k" + std::to_string(i));
        pv::Ref value = number(int32_t(i));
        pv::dictAdd(d.get(), key.get(), value.get());
    }
    return d;
}

// Matches nested(levels): the loop makes the stored dictionaries and the last line adds the
// record's values dictionary around them, so nestedValues(1) is {d: {d: 1}}. In each turn the new
// dictionary is built from inner before the assignment lets go of the old one.
pv::Ref nestedValues(size_t levels) {
    pv::Ref inner = number(1);
    for (size_t i = 0; i < levels; ++i) inner = dict({{"d", inner.get()}});
    return dict({{"d", inner.get()}});
}

// `bytes` read as `expected`, or are refused when it is null; what is read
// writes, and reads back as the same values.
void expectRead(const std::string &name, const std::string &bytes, PropertyValueRef expected) {
    pv::Ref parsed = store::parseDocument(bytes);
    // A null expectation means refusal, so a case that should read as no values has to pass an
    // empty dictionary instead.
    if (!expected) {
        EXPECT_FALSE(parsed) << name << " read as a record";
        return;
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the remaining cases
    // still run; the name in each message tells which one failed.
    ASSERT_TRUE(parsed) << name << " not read";
    EXPECT_TRUE(sameTree(parsed.get(), expected)) << name << " read as other values";
    std::string written;
    ASSERT_TRUE(store::serialiseDocument(parsed.get(), written)) << name << " does not write";
    pv::Ref reread = store::parseDocument(written);
    ASSERT_TRUE(reread) << name << ": what was written does not read";
    // Values are compared rather than bytes, since the input may use spacing, member order or
    // escapes that the writer does not reproduce.
    EXPECT_TRUE(sameTree(reread.get(), expected)) << name << " reads back as other values";
}

TEST(Document, ReadsWhatJsonAllowsOfTheForm) {
    pv::Ref empty = dict({});
    struct Case {
        const char *name;
        std::string bytes;
        // Owns the expected values for as long as the table lives; expectRead only borrows them.
        pv::Ref expected;
    };
    Case cases[] = {
        {"compact", R"({"version":1,"values":{}})", dict({})},
        {"members reordered", R"({"values": {"k": {"number": 1}}, "version": 1})", dict({{"k", number(1).get()}})},
        {"every kind of space", " \t\r\n{ \t\r\n\"version\"\n:\t1\r,\"values\" : { \"k\" : { \"number\" : 1 } } } \n\t\r ",
         dict({{"k", number(1).get()}})},
        {"a byte order mark first", "\xEF\xBB\xBF" + record(""), dict({})},
        {"a member name in escapes", R"({"\u0076ersion": 1, "val\u0075es": {}})", dict({})},
        {"a tag in escapes", one(R"({"\u006eumber": 3})"), dict({{"k", number(3).get()}})},
        {"short escapes", textOf(R"(\"\\\/\b\f\n\r\t)"), dict({{"k", text("\"\\/\b\f\n\r\t").get()}})},
        {"\\u escapes, either case", textOf(R"(\u00e9\u20AC\u0001\u007f)"),
         dict({{"k", text("\xC3\xA9\xE2\x82\xAC\x01\x7F").get()}})},
        {"a surrogate pair", textOf(R"(\ud83d\uDDB1 \uDBFF\uDFFF)"),
         dict({{"k", text("\xF0\x9F\x96\xB1 \xF4\x8F\xBF\xBF").get()}})},
        {"UTF-8 at each length's bounds",
         textOf("\x7F \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF "
                "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"),
         dict({{"k", text("\x7F \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF "
                          "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF")
                         .get()}})},
        {"an escaped key", record(R"("a\tb": {"number": 1}, "\u00e9": {"number": 2})"),
         dict({{"a\tb", number(1).get()}, {"\xC3\xA9", number(2).get()}})},
        {"32-bit bounds and zeros",
         record(R"("min": {"number": -2147483648}, "max": {"number": 2147483647}, )"
                R"("zero": {"number": 0}, "minus zero": {"number": -0}, "big": {"number": 1000})"),
         dict({{"min", number(INT32_MIN).get()}, {"max", number(INT32_MAX).get()},
               {"zero", number(0).get()}, {"minus zero", number(0).get()}, {"big", number(1000).get()}})},
        {"entries keep their order", record(R"("b": {"number": 1}, "a": {"string": ""}, "": {"dictionary": {}})"),
         dict({{"b", number(1).get()}, {"a", text("").get()}, {"", empty.get()}})},
        {"keys differing in length only", record(R"("a": {"number": 1}, "aa": {"number": 2})"),
         dict({{"a", number(1).get()}, {"aa", number(2).get()}})},
        {"the same key in two dictionaries",
         record(R"("k": {"number": 1}, "d": {"dictionary": {"k": {"number": 2}}})"),
         dict({{"k", number(1).get()}, {"d", dict({{"k", number(2).get()}}).get()}})},
        {"64 dictionaries deep", nested(64), nestedValues(64)},
        {"entries past a linear scan", many(40), manyValues(40)},
    };
    for (const Case &c : cases) expectRead(c.name, c.bytes, c.expected.get());
}

TEST(Document, RefusesAnythingElse) {
    // A well-formed record that the cases extend or cut, so that the added or missing bytes are
    // the reason for refusal.
    std::string good = record(R"("k": {"number": 1})");
    // Built by length because a literal "\0" would append nothing. With it, a reader that stopped
    // at the first NUL would take the bytes after the record for its end, and the cases would
    // catch that.
    std::string nul(1, '\0');
    struct Case {
        const char *name;
        std::string bytes;
    };
    Case cases[] = {
        // The record as a whole.
        {"empty", ""},
        {"only space", " \n"},
        {"only a byte order mark", "\xEF\xBB\xBF"},
        {"half a byte order mark", "\xEF\xBB" + good},
        {"a byte order mark after space", " \xEF\xBB\xBF" + good},
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + good},
        {"trailing bytes", good + "x"},
        {"a second record", good + good},
        {"a NUL after the record", good + nul},
        {"a NUL and more after the record", good + nul + "\n{}"},
        {"a NUL between tokens", record(nul + R"("k": {"number": 1})")},
        {"a comment", "/**/" + good},
        {"truncated", good.substr(0, good.size() - 1)},
        {"an array", "[]"},
        {"a bare number", "1"},
        {"a bare string", "\"x\""},
        {"no members", "{}"},
        {"no version", R"({"values": {}})"},
        {"no values", R"({"version": 1})"},
        {"version 2", R"({"version": 2, "values": {}})"},
        {"version 1.0", R"({"version": 1.0, "values": {}})"},
        {"version 01", R"({"version": 01, "values": {}})"},
        {"version as text", R"({"version": "1", "values": {}})"},
        {"version -1", R"({"version": -1, "values": {}})"},
        {"version twice", R"({"version": 1, "version": 1, "values": {}})"},
        {"values twice", R"({"version": 1, "values": {}, "values": {}})"},
        {"an unknown member", R"({"version": 1, "values": {}, "more": 1})"},
        {"values not a dictionary", R"({"version": 1, "values": 1})"},
        {"a trailing comma", R"({"version": 1, "values": {},})"},
        {"no colon", R"({"version" 1, "values": {}})"},
        {"no comma", R"({"version": 1 "values": {}})"},
        // Stored values.
        {"an untagged number", one("1")},
        {"an untagged string", one(R"("1")")},
        {"true", one("true")},
        {"false", one(R"({"number": false})")},
        {"null", one(R"({"number": null})")},
        {"an array", one(R"({"number": [1]})")},
        {"no tag", one("{}")},
        {"two tags", one(R"({"number": 1, "string": "1"})")},
        {"an unknown tag", one(R"({"boolean": 1})")},
        {"a number tagged as text", one(R"({"string": 1})")},
        {"text tagged as a number", one(R"({"number": "1"})")},
        {"a number tagged as a dictionary", one(R"({"dictionary": 1})")},
        {"a trailing comma among entries", record(R"("k": {"number": 1},)")},
        {"the same key twice", record(R"("k": {"number": 1}, "k": {"string": "x"})")},
        {"the same key in other escapes", record(R"("a": {"number": 1}, "\u0061": {"number": 2})")},
        {"the same key twice, nested", one(R"({"dictionary": {"x": {"number": 1}, "x": {"number": 1}}})")},
        {"65 dictionaries deep", nested(65)},
        {"the same key twice past a linear scan", many(40, R"(, "k3": {"number": 3})")},
        {"the same key twice, the last of nine", many(8, R"(, "k7": {"number": 7})")},
        // Numbers.
        {"2^31", one(R"({"number": 2147483648})")},
        {"-2^31 - 1", one(R"({"number": -2147483649})")},
        {"eleven digits", one(R"({"number": 10000000000})")},
        {"past 64 bits", one(R"({"number": 99999999999999999999})")},
        {"a fraction", one(R"({"number": 7.0})")},
        {"an exponent", one(R"({"number": 1e2})")},
        {"a capital exponent", one(R"({"number": 1E2})")},
        {"a leading zero", one(R"({"number": 01})")},
        {"a plus", one(R"({"number": +1})")},
        {"a lone minus", one(R"({"number": -})")},
        {"a point first", one(R"({"number": .5})")},
        {"a point last", one(R"({"number": 1.})")},
        {"hex", one(R"({"number": 0x1})")},
        // Text.
        {"a raw tab", textOf("a\tb")},
        {"a raw control character", textOf("\x1F")},
        {"a raw NUL", textOf(nul)},
        {"an escaped NUL", textOf(R"(a\u0000b)")},
        {"an escaped NUL in a key", record(R"("a\u0000": {"number": 1})")},
        {"an unknown escape", textOf(R"(\x41)")},
        {"a capital U escape", textOf(R"(\U0041)")},
        {"a short \\u escape", textOf(R"(\u004)")},
        {"a \\u escape that is not hex", textOf(R"(\u00G0)")},
        {"a lone high surrogate", textOf(R"(\ud800)")},
        {"a high surrogate before text", textOf(R"(\ud800x)")},
        {"a high surrogate before another escape", textOf(R"(\ud800\u0041)")},
        {"two high surrogates", textOf(R"(\ud800\ud800)")},
        {"a lone low surrogate", textOf(R"(\udc00)")},
        {"an overlong two bytes", textOf("\xC0\x80")},
        {"an overlong C1", textOf("\xC1\xBF")},
        {"an overlong three bytes", textOf("\xE0\x9F\xBF")},
        {"a surrogate in UTF-8", textOf("\xED\xA0\x80")},
        {"an overlong four bytes", textOf("\xF0\x8F\xBF\xBF")},
        {"past U+10FFFF", textOf("\xF4\x90\x80\x80")},
        {"F5", textOf("\xF5\x80\x80\x80")},
        {"FF", textOf("\xFF")},
        {"a lone continuation byte", textOf("\x80")},
        {"a sequence cut short by the quote", textOf("\xE2\x82")},
        {"a sequence cut short by the end", R"({"version": 1, "values": {"k": {"string": ")" "\xE2\x82"},
        {"invalid UTF-8 in a key", record("\"\xFF\": {\"number\": 1}")},
        {"non-ASCII outside text", record("\xC3\xA9")},
        {"an unterminated string", R"({"version": 1, "values": {"k)"},
    };
    // The null expectation sends each case down the refusal branch of expectRead, where nothing is
    // written.
    for (const Case &c : cases) expectRead(c.name, c.bytes, nullptr);
}

// The bytes of a written record are pinned: a change in spacing or escapes
// would rewrite every record on its next set, and readers that diff them.
TEST(Document, WritesTheRecordByteForByte) {
    // Chosen to meet each writing rule once: a quote, a backslash, a control character with a
    // short escape and one without, non-ASCII text, a negative number, and a filled and an empty
    // nested dictionary.
    pv::Ref values = dict({
        {"Clicking", number(1).get()},
        {"Name", text("caf\xC3\xA9 \"q\" \\ \t\x01\x7F").get()},
        {"keyboardtype", dict({{"1-2-3", number(-7).get()}, {"Empty", dict({}).get()}}).get()},
    });
    std::string written;
    ASSERT_TRUE(store::serialiseDocument(values.get(), written));
    EXPECT_EQ(written,
              "{\n"
              "  \"version\": 1,\n"
              "  \"values\": {\n"
              "    \"Clicking\": {\"number\": 1},\n"
              "    \"Name\": {\"string\": \"caf\xC3\xA9 \\\"q\\\" \\\\ \\t\\u0001\x7F\"},\n"
              "    \"keyboardtype\": {\"dictionary\": {\n"
              "      \"1-2-3\": {\"number\": -7},\n"
              "      \"Empty\": {\"dictionary\": {}}\n"
              "    }}\n"
              "  }\n"
              "}\n");
    pv::Ref none = dict({});
    // The string still holds the previous record here, so the exact match below also shows that
    // the writer replaces its output instead of appending to it.
    ASSERT_TRUE(store::serialiseDocument(none.get(), written));
    EXPECT_EQ(written, "{\n  \"version\": 1,\n  \"values\": {}\n}\n");
}

// The writer has to apply the reader's limits itself: a record it wrote with such values would be
// refused as a whole when read, losing the good entries along with the bad one.
TEST(Document, RefusesToWriteWhatItCouldNotRead) {
    struct Case {
        const char *name;
        pv::Ref values;
    };
    // Already 64 stored dictionaries inside an outer one. Wrapped once more in the last case, that
    // outer one becomes a stored dictionary too, which makes 65, one past the limit.
    pv::Ref deep = nestedValues(64);
    // The strings with a NUL are given explicit lengths, 3 for "a\0b" and 2 for "a\0", because a
    // string_view made from the bare literal would end at the NUL and hold a valid "a".
    Case cases[] = {
        {"invalid UTF-8", dict({{"k", text("\xFF").get()}})},
        {"a NUL in text", dict({{"k", text(std::string_view("a\0b", 3)).get()}})},
        {"a NUL in a key", dict({{std::string_view("a\0", 2), number(1).get()}})},
        {"invalid UTF-8 in a key", dict({{"\xC0\x80", number(1).get()}})},
        {"65 dictionaries deep", dict({{"d", deep.get()}})},
    };
    for (const Case &c : cases) {
        std::string written;
        // The return value alone signals the refusal; what may be left in written is not checked,
        // so callers should not count on it.
        EXPECT_FALSE(store::serialiseDocument(c.values.get(), written)) << c.name;
    }
}

}  // namespace
