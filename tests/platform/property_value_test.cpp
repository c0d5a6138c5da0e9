// SPDX-License-Identifier: MIT
// Property values: kinds, reference counting, dictionaries and deep equality.
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/platform/property_value.h>

namespace {

static const PropertyConstantString kConstantKey = PROPERTY_CONSTANT_STRING_INIT("Clicking");
static const PropertyConstantString kIdentityFormat = PROPERTY_CONSTANT_STRING_INIT("%d-%d-%d");

// Owns one reference for the test's scope.
struct Owned {
    PropertyValueRef value;
    explicit Owned(PropertyValueRef v) : value(v) {}
    ~Owned() { releaseValue(value); }
    operator PropertyValueRef() const { return value; }
};

std::vector<std::string> keysOf(PropertyValueRef dict) {
    std::vector<PropertyValueRef> keys(size_t(dictionaryGetCount(dict)));
    dictionaryGetKeysAndValues(dict, keys.data(), nullptr);
    std::vector<std::string> names;
    for (auto key : keys) names.emplace_back(stringGetCString(key));
    return names;
}

TEST(PropertyValue, KindsAndContents) {
    Owned number(createNumber(INT32_MIN));
    Owned text(createString("héllo"));
    Owned dict(createMutableDictionary(0));
    int32_t n = 0;
    EXPECT_TRUE(numberGetValue(number, &n));
    EXPECT_EQ(n, INT32_MIN);
    EXPECT_STREQ(stringGetCString(text), "héllo");
    struct Case {
        PropertyValueRef value;
        bool dictionary, number, string;
    } cases[] = {{number, false, true, false},
                 {text, false, false, true},
                 {dict, true, false, false},
                 {PROPERTY_CONSTANT_STRING_REF(kConstantKey), false, false, true},
                 {nullptr, false, false, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(isDictionary(c.value), c.dictionary);
        EXPECT_EQ(isNumber(c.value), c.number);
        EXPECT_EQ(isString(c.value), c.string);
    }
    n = 42;
    EXPECT_FALSE(numberGetValue(text, &n));
    EXPECT_EQ(n, 42) << "a failed read leaves the output alone";
    EXPECT_EQ(stringGetCString(number), nullptr);
}

TEST(PropertyValue, RetainKeepsAValueAliveUntilTheLastRelease) {
    PropertyValueRef text = createString("kept");
    EXPECT_EQ(retainValue(text), text);
    releaseValue(text);
    EXPECT_STREQ(stringGetCString(text), "kept");  // one reference is still held
    releaseValue(text);                            // the last: freed (the sanitizer build checks)
}

TEST(PropertyValue, ConstantStringsAreNeverFreed) {
    PropertyValueRef key = PROPERTY_CONSTANT_STRING_REF(kConstantKey);
    for (int i = 0; i < 1000; ++i) releaseValue(key);
    EXPECT_EQ(retainValue(key), key);
    EXPECT_STREQ(stringGetCString(key), "Clicking");
    {
        Owned dict(createMutableDictionary(1));
        Owned one(createNumber(1));
        dictionarySetValue(dict, key, one);
    }  // the dictionary drops its reference to the constant key
    EXPECT_STREQ(stringGetCString(key), "Clicking");
}

TEST(PropertyValue, FormatPrintsSigned32BitDecimals) {
    struct Case {
        int32_t a, b, c;
        const char *expected;
    } cases[] = {{1, 23, 4, "1-23-4"},       {12, 3, 4, "12-3-4"},
                 {-1, 2, 3, "-1-2-3"},       {5, -1, 0, "5--1-0"},
                 {INT32_MIN, 0, INT32_MAX, "-2147483648-0-2147483647"}};
    for (const auto &c : cases) {
        Owned s(createStringWithFormat(PROPERTY_CONSTANT_STRING_REF(kIdentityFormat), c.a, c.b, c.c));
        EXPECT_STREQ(stringGetCString(s), c.expected);
    }
    static const PropertyConstantString kLong = PROPERTY_CONSTANT_STRING_INIT("%300d|");
    Owned wide(createStringWithFormat(PROPERTY_CONSTANT_STRING_REF(kLong), 7));
    std::string expected = std::string(299, ' ') + "7|";
    EXPECT_EQ(stringGetCString(wide), expected) << "texts longer than the stack buffer";
    static const PropertyConstantString kPercent = PROPERTY_CONSTANT_STRING_INIT("%d%%-%d");
    Owned percent(createStringWithFormat(PROPERTY_CONSTANT_STRING_REF(kPercent), 100, -7));
    EXPECT_STREQ(stringGetCString(percent), "100%--7");
    std::string longText = std::string(250, 'x') + "%d-%d";
    Owned longFormat(createString(longText.c_str()));
    Owned longer(createStringWithFormat(longFormat, INT32_MIN, 42));
    EXPECT_EQ(stringGetCString(longer), std::string(250, 'x') + "-2147483648-42")
        << "a text that outgrows the stack buffer part way";
    Owned number(createNumber(1));
    EXPECT_EQ(createStringWithFormat(number, 1), nullptr) << "the format must be a string";
}

TEST(PropertyValue, DictionaryKeepsInsertionOrderAndMatchesKeysByContent) {
    Owned dict(createMutableDictionary(12));
    Owned zero(createNumber(0)), one(createNumber(1));
    const char *names[] = {"Clicking", "Dragging", "DragLock", "TrackpadScroll"};
    for (const char *name : names) {
        Owned key(createString(name));
        dictionarySetValue(dict, key, zero);
    }
    // Another object with the same text replaces in place; add does not replace.
    Owned dragging(createString("Dragging"));
    dictionarySetValue(dict, dragging, one);
    Owned clicking(createString("Clicking"));
    dictionaryAddValue(dict, clicking, one);
    EXPECT_EQ(keysOf(dict), (std::vector<std::string>{"Clicking", "Dragging", "DragLock",
                                                       "TrackpadScroll"}));
    EXPECT_EQ(dictionaryGetValue(dict, dragging), one.value);
    EXPECT_EQ(dictionaryGetValue(dict, clicking), zero.value);
    EXPECT_TRUE(dictionaryContainsKey(dict, PROPERTY_CONSTANT_STRING_REF(kConstantKey)));
    Owned absent(createString("DragLoc"));
    EXPECT_FALSE(dictionaryContainsKey(dict, absent));
    EXPECT_EQ(dictionaryGetValue(dict, absent), nullptr);
    Owned number(createNumber(3));
    dictionarySetValue(dict, number, one);  // only strings are keys
    EXPECT_EQ(dictionaryGetCount(dict), 4);
}

// Keys of one length that differ in a single byte, wherever it is, are
// different keys; another object with the same text is the same key. The
// lengths straddle the word sizes the comparison works in.
TEST(PropertyValue, KeysOfOneLengthDifferingInOneByteAreDistinct) {
    for (size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31}) {
        for (size_t at = 0; at < length; ++at) {
            SCOPED_TRACE("length " + std::to_string(length) + ", byte " + std::to_string(at));
            std::string text(length, 'k');
            std::string other = text;
            other[at] = 'x';
            Owned dict(createMutableDictionary(12));
            Owned key(createString(text.c_str())), otherKey(createString(other.c_str()));
            Owned sameText(createString(text.c_str()));
            Owned zero(createNumber(0)), one(createNumber(1));
            dictionarySetValue(dict, key, zero);
            EXPECT_FALSE(dictionaryContainsKey(dict, otherKey));
            dictionarySetValue(dict, otherKey, one);
            EXPECT_EQ(dictionaryGetCount(dict), 2);
            EXPECT_EQ(dictionaryGetValue(dict, sameText), zero.value);
            EXPECT_EQ(dictionaryGetValue(dict, otherKey), one.value);
        }
    }
}

// Entries that share values, as a property set's share 0 and 1, in
// dictionaries small and grown past their room: each entry's value outlives
// the caller's reference for as long as an entry refers to it, and goes with
// the last (the sanitizer build and valgrind check both).
TEST(PropertyValue, SharedValuesLiveAsLongAsAnEntryRefersToThem) {
    for (int entries : {1, 2, 15, 16, 17, 40}) {
        SCOPED_TRACE(entries);
        PropertyValueRef dict = createMutableDictionary(12);
        PropertyValueRef even = createString("even"), odd = createString("odd");
        std::vector<PropertyValueRef> keys;
        for (int i = 0; i < entries; ++i) {
            keys.push_back(
                createStringWithFormat(PROPERTY_CONSTANT_STRING_REF(kIdentityFormat), i, 0, 0));
            dictionarySetValue(dict, keys.back(), i % 2 ? odd : even);
        }
        releaseValue(even);
        releaseValue(odd);
        // Every entry in turn to the other value, then to one of its own.
        for (int i = 0; i < entries; ++i) {
            PropertyValueRef now = dictionaryGetValue(dict, keys[size_t(i)]);
            EXPECT_STREQ(stringGetCString(now), i % 2 ? "odd" : "even");
            PropertyValueRef other = dictionaryGetValue(dict, keys[size_t((i + 1) % entries)]);
            dictionarySetValue(dict, keys[size_t(i)], other);
            EXPECT_EQ(dictionaryGetValue(dict, keys[size_t(i)]), other);
        }
        for (int i = 0; i < entries; ++i) {
            PropertyValueRef own = createNumber(i);
            dictionarySetValue(dict, keys[size_t(i)], own);
            releaseValue(own);
            for (int j = i + 1; j < entries; ++j)
                EXPECT_NE(stringGetCString(dictionaryGetValue(dict, keys[size_t(j)])), nullptr);
        }
        for (int i = 0; i < entries; ++i) {
            int32_t n = -1;
            EXPECT_TRUE(numberGetValue(dictionaryGetValue(dict, keys[size_t(i)]), &n));
            EXPECT_EQ(n, i);
            releaseValue(keys[size_t(i)]);
        }
        releaseValue(dict);
    }
}

TEST(PropertyValue, LargeDictionaryFindsEveryKey) {
    constexpr int kEntries = 10000;
    Owned dict(createMutableDictionary(1));  // grows past its capacity
    for (int i = 0; i < kEntries; ++i) {
        Owned key(createStringWithFormat(PROPERTY_CONSTANT_STRING_REF(kIdentityFormat), i, -i, 7));
        Owned value(createNumber(i));
        dictionaryAddValue(dict, key, value);
    }
    ASSERT_EQ(dictionaryGetCount(dict), kEntries);
    for (int i = 0; i < kEntries; i += 97) {
        Owned key(createStringWithFormat(PROPERTY_CONSTANT_STRING_REF(kIdentityFormat), i, -i, 7));
        int32_t n = -1;
        ASSERT_TRUE(numberGetValue(dictionaryGetValue(dict, key), &n));
        EXPECT_EQ(n, i);
    }
    Owned copy(createMutableDictionaryCopy(0, dict));
    EXPECT_EQ(keysOf(copy), keysOf(dict));
    EXPECT_TRUE(valuesEqual(copy, dict));
    // The copy finds every key by its own index, and one added after them.
    Owned added(createString("added")), value(createNumber(-1));
    dictionaryAddValue(copy, added, value);
    EXPECT_EQ(dictionaryGetValue(copy, added), value.value);
    for (int i = 0; i < kEntries; ++i) {
        Owned key(createStringWithFormat(PROPERTY_CONSTANT_STRING_REF(kIdentityFormat), i, -i, 7));
        int32_t n = -1;
        ASSERT_TRUE(numberGetValue(dictionaryGetValue(copy, key), &n)) << i;
        EXPECT_EQ(n, i);
    }
}

TEST(PropertyValue, CopyIsIndependentOfItsSource) {
    Owned dict(createMutableDictionary(1));
    Owned key(createString("1-2-3")), seven(createNumber(7));
    dictionarySetValue(dict, key, seven);
    Owned copy(createMutableDictionaryCopy(0, dict));
    Owned other(createString("4-5-6"));
    dictionaryAddValue(copy, other, seven);
    EXPECT_EQ(dictionaryGetCount(dict), 1);
    EXPECT_EQ(dictionaryGetCount(copy), 2);
    EXPECT_EQ(createMutableDictionaryCopy(0, seven), nullptr);
}

TEST(PropertyValue, EqualityIsDeep) {
    auto dictOf = [](std::vector<std::pair<const char *, PropertyValueRef>> entries) {
        PropertyValueRef d = createMutableDictionary(0);
        for (auto &[k, v] : entries) {
            PropertyValueRef key = createString(k);
            dictionarySetValue(d, key, v);
            releaseValue(key);
        }
        return d;
    };
    Owned one(createNumber(1)), otherOne(createNumber(1)), two(createNumber(2));
    Owned oneText(createString("1"));
    Owned inner(dictOf({{"x", one}})), innerCopy(dictOf({{"x", otherOne}})),
        innerOther(dictOf({{"x", two}}));
    Owned a(dictOf({{"a", one}, {"b", inner}})), sameReordered(dictOf({{"b", innerCopy}, {"a", one}})),
        deeperDiffers(dictOf({{"a", one}, {"b", innerOther}})), fewer(dictOf({{"a", one}})),
        kindDiffers(dictOf({{"a", oneText}, {"b", inner}}));
    // Orders that agree for a while, then part.
    Owned abc(dictOf({{"a", one}, {"b", two}, {"c", oneText}})),
        acb(dictOf({{"a", otherOne}, {"c", oneText}, {"b", two}})),
        abd(dictOf({{"a", one}, {"b", two}, {"d", oneText}}));
    struct Case {
        PropertyValueRef x, y;
        bool equal;
    } cases[] = {{one, otherOne, true},       {one, two, false},         {one, oneText, false},
                 {a, sameReordered, true},    {a, deeperDiffers, false}, {a, fewer, false},
                 {fewer, a, false},           {a, kindDiffers, false},   {nullptr, nullptr, false},
                 {one, nullptr, false},       {abc, acb, true},          {abc, abd, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(valuesEqual(c.x, c.y), c.equal);
        EXPECT_EQ(valuesEqual(c.y, c.x), c.equal);
    }
}

TEST(PropertyValue, ReferenceCountsAreSafeAcrossThreads) {
    PropertyValueRef shared = createString("shared");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                retainValue(shared);
                releaseValue(shared);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_STREQ(stringGetCString(shared), "shared");
    releaseValue(shared);
}

TEST(PropertyValue, NullIsHarmless) {
    retainValue(nullptr);
    releaseValue(nullptr);
    dictionarySetValue(nullptr, nullptr, nullptr);
    EXPECT_EQ(createString(nullptr), nullptr);
    EXPECT_EQ(dictionaryGetCount(nullptr), 0);
    EXPECT_FALSE(dictionaryContainsKey(nullptr, PROPERTY_CONSTANT_STRING_REF(kConstantKey)));
    Owned dict(createMutableDictionary(-5));
    Owned key(createString("k"));
    dictionarySetValue(dict, key, nullptr);
    EXPECT_EQ(dictionaryGetCount(dict), 0) << "a NULL value is not stored";
}

}  // namespace
