// SPDX-License-Identifier: MIT
// The state file: one JSON object,
//   {"format": 1,
//    "parameters": {"<key>": "<bytes as hex>", ...},
//    "clickTime": "<64-bit pattern as 16 hex digits>",
//    "clickSpace": {"width": "<32-bit pattern>", "height": "<32-bit pattern>"},
//    "services": {"<class name>": {<driver properties>}, ...}}
// Times and spaces are kept as bit patterns because decimal text would lose
// NaN payloads and the sign of a zero. Anything else in the file (unknown
// members, wrong kinds, numbers outside 32 bits) makes it unreadable as a
// whole rather than silently dropping what we do not understand.
#include "backends/local_state.h"

#include <bit>
#include <cstring>
#include <exception>

#include "values.h"

namespace hidbackend::local {
namespace {

using Json = nlohmann::ordered_json;

// serializeState() writes this number and parseInto() demands it, so changing it makes files that
// hold the old number unreadable.
constexpr int kFormat = 1;
// Used by a new State, and kept when a state file has no "clickTime" member.
constexpr double kDefaultClickTime = 0.5;
// The click space that belongs to the default time: 0.5 s * 6 + 2.
constexpr float kDefaultClickSpace = 5.0f;

// Decodes each sequence to its code point and judges that, not only the byte shapes. The bytes C3
// A9 give 3 from the first and 0x29 from the second, so 3 * 64 + 41 = 233, which is valid. Empty
// text passes.
bool validUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            // A continuation byte where a character should start, or a byte from 0xF8 up.
            return false;
        }
        // The whole sequence needs `extra` + 1 bytes. With two bytes left and `extra` 2 the text
        // is cut short, and the loop below would read past its end.
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // The smallest code point that needs each length, indexed by `extra`. It refuses longer
        // spellings of short characters: C0 80 decodes to 0, below 0x80. Surrogates and values
        // past the last code point go the same way.
        static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Used for keys from callers and for keys from the file, so a key accepted by a setter is not
// refused when the file is read again. The limit counts bytes, not characters.
bool validKeyText(std::string_view text) {
    return !text.empty() && text.size() <= kMaxKeyLength && validUtf8(text);
}

std::string hexOf(const uint8_t *bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0xF]);
    }
    return text;
}

// Accepts capitals too, though hexOf() writes only small letters; -1 marks anything else.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Empty text is valid and gives no bytes, so a caller that needs some must test for that. On
// false, `out` may hold the bytes read before the bad digit.
bool bytesOfHex(std::string_view text, std::vector<uint8_t> &out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // For "af" this is 10 * 16 + 15 = 175.
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// A fixed-width bit pattern, most significant digit first.
template <typename Word>
std::string patternOf(Word word) {
    // Built by shifting, so the text is the same whatever the machine's byte order. For a 64-bit
    // word the first shift is 56, and the time 0.5 becomes "3fe0000000000000".
    uint8_t bytes[sizeof(Word)];
    for (size_t i = 0; i < sizeof(Word); ++i)
        bytes[i] = static_cast<uint8_t>(word >> (8 * (sizeof(Word) - 1 - i)));
    return hexOf(bytes, sizeof bytes);
}

// The reverse of patternOf(). The width must match exactly: 16 digits for the time, 8 for a width
// or height. `word` changes only on success.
template <typename Word>
bool patternFrom(const Json &text, Word &word) {
    if (!text.is_string()) return false;
    std::vector<uint8_t> bytes;
    if (!bytesOfHex(text.get_ref<const std::string &>(), bytes) || bytes.size() != sizeof(Word))
        return false;
    Word value = 0;
    // Each byte moves the earlier ones up by eight bits: "40a00000" grows from 0x40 to 0x40a0 and
    // ends as the pattern of 5.0f.
    for (uint8_t b : bytes) value = static_cast<Word>(value << 8 | b);
    word = value;
    return true;
}

// Whether `property` (from a file) is a driver property we could have written;
// `depth` counts the dictionaries around it, as in propertyFrom().
bool validProperty(const Json &property, int depth) {
    // The parser stores large positive numbers as unsigned. They are compared as such, because
    // 18446744073709551615 read as a signed number would be -1 and pass the range test.
    if (property.is_number_integer()) {
        if (property.is_number_unsigned()) return property.get<uint64_t>() <= INT32_MAX;
        auto n = property.get<int64_t>();
        return n >= INT32_MIN && n <= INT32_MAX;
    }
    if (property.is_string()) return true;  // the parser has checked the UTF-8
    // At the depth limit numbers and strings are still accepted, but no further dictionary. Null,
    // booleans, fractions and arrays also end here, as they are not objects.
    if (!property.is_object() || depth >= kMaxPropertyDepth) return false;
    for (const auto &[key, item] : property.items())
        if (!validKeyText(key) || !validProperty(item, depth + 1)) return false;
    return true;
}

// Converts a caller's value into what validProperty() accepts from a file; the two must keep the
// same kinds and the same depth limit. On false `out` may be partly filled.
bool propertyFrom(PropertyValueRef value, Json &out, int depth) {
    switch (pv::kindOf(value)) {
    case PropertyKindNumber: {
        int32_t n = 0;
        pv::numberValue(value, &n);
        out = n;
        return true;
    }
    case PropertyKindString: {
        std::string_view text = pv::stringView(value);
        // Checked before it is stored because the JSON library's dump() throws on invalid UTF-8,
        // and one such string would make serializeState() fail for the whole state.
        if (!validUtf8(text)) return false;
        out = std::string(text);
        return true;
    }
    case PropertyKindDictionary: {
        if (depth >= kMaxPropertyDepth) return false;
        out = Json::object();
        bool ok = true;
        pv::dictEach(value, [&](PropertyValueRef key, PropertyValueRef item) {
            // The walk cannot be ended from the callback, so after a failure the remaining entries
            // are skipped.
            if (!ok) return;
            Json converted;
            std::string_view text = pv::stringView(key);
            if (!validKeyText(text) || !propertyFrom(item, converted, depth + 1)) {
                ok = false;
                return;
            }
            out[std::string(text)] = std::move(converted);
        });
        return ok;
    }
    default:
        return false;
    }
}

// Deeper than any state file the writer makes (a property dictionary within
// a service within the services): what the builder below takes.
constexpr size_t kMaxJsonDepth = size_t(kMaxPropertyDepth) + 8;

// Empties `tree` from its leaves up. The JSON library's destructor of a
// container takes memory (it moves the children onto a stack of its own), and
// memory is what may have run out when a tree must go; a tree emptied this
// way takes none. The builder bounds the nesting, and so the recursion.
void dismantle(Json &tree) noexcept {
    // get_ptr() gives null when the value is of another kind, so numbers and strings fall through
    // untouched. Children are emptied before clear(), which then destroys only values without
    // children.
    if (auto *object = tree.get_ptr<Json::object_t *>()) {
        for (auto &entry : *object) dismantle(entry.second);
        object->clear();
    } else if (auto *array = tree.get_ptr<Json::array_t *>()) {
        for (auto &item : *array) dismantle(item);
        array->clear();
    }
}

// The JSON library's own tree builder, with the nesting bounded and the tree
// emptied (above) whenever it goes, whole or half-built.
class TreeBuilder {
public:
    // `false` turns off the exceptions of the library's builder. `root` is held by reference and
    // must outlive this object.
    explicit TreeBuilder(Json &root) : root_(root), dom_(root, false) {}
    ~TreeBuilder() { dismantle(root_); }
    TreeBuilder(const TreeBuilder &) = delete;
    TreeBuilder &operator=(const TreeBuilder &) = delete;

    // The events up to the containers are passed on unjudged; kinds the state file does not use
    // are refused later by parseInto() and validProperty().
    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const std::string &text) {
        return dom_.number_float(value, text);
    }
    bool string(std::string &value) { return dom_.string(value); }
    bool binary(Json::binary_t &value) { return dom_.binary(value); }
    // Objects and arrays share one depth count. It is tested before the library adds the level,
    // and a false answer stops the parse, so the tree never gets deeper than dismantle() may
    // recurse.
    bool start_object(size_t size) { return ++depth_ <= kMaxJsonDepth && dom_.start_object(size); }
    bool key(std::string &name) { return dom_.key(name); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(size_t size) { return ++depth_ <= kMaxJsonDepth && dom_.start_array(size); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    // False ends the parse without an exception, and parseState() sees it as the result of
    // sax_parse().
    bool parse_error(size_t, const std::string &, const nlohmann::detail::exception &) {
        return false;
    }

private:
    Json &root_;
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    size_t depth_ = 0;
};

// Fills `state` as it goes, so on false it may be half changed and the caller must reset it.
// Members may come in any order and only "format" is required; the others keep the defaults.
// `root` is not const because the services are moved out of it.
bool parseInto(Json &root, State &state) {
    if (!root.is_object()) return false;
    bool sawFormat = false;
    for (auto &&[name, member] : root.items()) {
        if (name == "format") {
            if (!member.is_number_integer() || member.get<int64_t>() != kFormat) return false;
            sawFormat = true;
        } else if (name == "parameters") {
            if (!member.is_object()) return false;
            for (const auto &[key, hex] : member.items()) {
                std::vector<uint8_t> bytes;
                // The same bounds as in hidSetParameter(): one byte at least and kMaxParameterSize
                // at most.
                if (!validKeyText(key) || !hex.is_string() ||
                    !bytesOfHex(hex.get_ref<const std::string &>(), bytes) || bytes.empty() ||
                    bytes.size() > kMaxParameterSize)
                    return false;
                state.parameters[key] = std::move(bytes);
            }
        } else if (name == "clickTime") {
            if (!patternFrom(member, state.clickTimeBits)) return false;
        } else if (name == "clickSpace") {
            // Two members, both of them named here, leave no room for an unknown third. contains()
            // must come first, since operator[] would add a missing member.
            if (!member.is_object() || member.size() != 2 || !member.contains("width") ||
                !member.contains("height") ||
                !patternFrom(member["width"], state.clickSpaceWidthBits) ||
                !patternFrom(member["height"], state.clickSpaceHeightBits))
                return false;
        } else if (name == "services") {
            if (!member.is_object()) return false;
            for (auto &&[className, properties] : member.items()) {
                if (!validKeyText(className) || !properties.is_object()) return false;
                // Starts at depth 0, as propertyFromValue() does, so that the limit falls on the
                // same level for reading and for setting.
                for (const auto &[key, item] : properties.items())
                    if (!validKeyText(key) || !validProperty(item, 0)) return false;
                // Moved, not copied, and only after every property has passed.
                state.services[className] = std::move(properties);
            }
        } else {
            return false;
        }
    }
    return sawFormat;
}

}  // namespace

// The defaults as bit patterns, the form in which the state keeps and writes these values.
State::State()
    : clickTimeBits(std::bit_cast<uint64_t>(kDefaultClickTime)),
      clickSpaceWidthBits(std::bit_cast<uint32_t>(kDefaultClickSpace)),
      clickSpaceHeightBits(std::bit_cast<uint32_t>(kDefaultClickSpace)) {}

// Runs before the members are destroyed, so the map is already empty when its own destructor
// comes.
State::~State() { dismantleServices(); }

// The old services are emptied first, since assigning over them would leave their trees to the
// library's destructor. Without the test for self-assignment that step would throw away the very
// services to be moved.
State &State::operator=(State &&other) noexcept {
    if (this == &other) return *this;
    dismantleServices();
    parameters = std::move(other.parameters);
    clickTimeBits = other.clickTimeBits;
    clickSpaceWidthBits = other.clickSpaceWidthBits;
    clickSpaceHeightBits = other.clickSpaceHeightBits;
    services = std::move(other.services);
    return *this;
}

// The copy is made before anything here changes. If memory runs out, the exception leaves this
// object as it was; the move that follows cannot throw.
State &State::operator=(const State &other) {
    State copy(other);
    return *this = std::move(copy);
}

void State::dismantleServices() noexcept {
    for (auto &entry : services) dismantle(entry.second);
    services.clear();
}

// A bit cast and not a conversion, so a NaN or a negative zero comes back just as it was set.
double State::clickTime() const { return std::bit_cast<double>(clickTimeBits); }
void State::setClickTime(double seconds) { clickTimeBits = std::bit_cast<uint64_t>(seconds); }
float State::clickSpaceWidth() const { return std::bit_cast<float>(clickSpaceWidthBits); }
float State::clickSpaceHeight() const { return std::bit_cast<float>(clickSpaceHeightBits); }
void State::setClickSpace(float width, float height) {
    clickSpaceWidthBits = std::bit_cast<uint32_t>(width);
    clickSpaceHeightBits = std::bit_cast<uint32_t>(height);
}

// On false `state` holds the defaults, never a part of the file. `outOfMemory` (optional) tells a
// failure for lack of memory from bytes that are not a valid state.
bool parseState(std::string_view bytes, State &state, bool *outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    // Done before the size test, so that an oversized file also leaves the defaults behind.
    state = State();
    if (bytes.size() > kMaxStateFileSize) return false;
    try {
        // Declared before the builder, so it is destroyed after it: the builder's destructor
        // empties the tree while it still exists, on a return and on an exception alike.
        Json root;
        TreeBuilder builder(root);
        // `true` makes the parser refuse anything after the object, and `false` makes a comment an
        // error. parseInto() runs only on a complete parse.
        if (Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::detail::input_format_t::json, true,
                            false) &&
            parseInto(root, state))
            return true;
    } catch (const std::bad_alloc &) {
        // Memory ran out, which says nothing of the bytes.
        if (outOfMemory) *outOfMemory = true;
    } catch (const std::exception &) {
    }
    // parseInto() may have stored some members before it failed.
    state = State();
    return false;
}

namespace {

// Empties its tree (above) when it goes, however it goes.
struct Emptied {
    // A reference, so the guard must be declared after its tree to be destroyed before it.
    Json &tree;
    ~Emptied() { dismantle(tree); }
};

}  // namespace

// False when memory runs out, when the library throws or when the text is too long. In the last
// case `out` already holds that text, so only the result says whether it may be used.
bool serializeState(const State &state, std::string &out) {
    try {
        Json root = Json::object();
        Emptied emptiedRoot{root};
        root["format"] = kFormat;
        // Has a guard of its own because an exception can come before it is moved into `root`.
        // After the move the guard finds an empty value and does nothing.
        Json parameters = Json::object();
        Emptied emptiedParameters{parameters};
        for (const auto &[key, bytes] : state.parameters)
            parameters[key] = hexOf(bytes.data(), bytes.size());
        root["parameters"] = std::move(parameters);
        root["clickTime"] = patternOf(state.clickTimeBits);
        // The library reads a list of pairs that each start with a string as an object, so this
        // gives two named members and not an array.
        root["clickSpace"] = {{"width", patternOf(state.clickSpaceWidthBits)},
                              {"height", patternOf(state.clickSpaceHeightBits)}};
        Json services = Json::object();
        Emptied emptiedServices{services};
        // `state` is const, so the trees are copied; the copies are what the guards empty.
        for (const auto &[className, properties] : state.services)
            services[className] = properties;
        root["services"] = std::move(services);
        out = root.dump(2);
        out.push_back('\n');
    } catch (const std::exception &) {
        return false;
    }
    // The same limit as in parseState(), so a text accepted here is not refused for its size when
    // it is read.
    return out.size() <= kMaxStateFileSize;
}

// Keeps exceptions, such as one for lack of memory, from reaching the caller: they count as a
// value that cannot be stored. `out` is meaningful only on true.
bool propertyFromValue(PropertyValueRef value, Properties &out) {
    try {
        return propertyFrom(value, out, 0);
    } catch (const std::exception &) {
        return false;
    }
}

// The way back from propertyFromValue(). The caller owns the result. Null means a kind that is not
// a driver property or a value that could not be made, and inside a dictionary it fails the whole
// dictionary.
PropertyValueRef valueFromProperty(const Properties &property) {
    if (property.is_number_integer()) return pv::makeNumber(property.get<int32_t>());
    if (property.is_string()) return pv::makeString(property.get_ref<const std::string &>());
    if (!property.is_object()) return nullptr;
    pv::Ref dict(pv::makeDictionary(property.size()));
    if (!dict) return nullptr;
    for (const auto &[key, item] : property.items()) {
        pv::Ref keyValue(pv::makeString(key));
        pv::Ref itemValue(valueFromProperty(item));
        if (!keyValue || !itemValue) return nullptr;
        pv::dictSet(dict.get(), keyValue.get(), itemValue.get());
    }
    // A set that did not happen shows only in the count, so a dictionary that lacks entries is
    // dropped instead of returned.
    if (pv::dictCount(dict.get()) != property.size()) return nullptr;
    return dict.take();
}

// The kind is tested first, so the text is asked for only when the value is a string.
bool validKey(PropertyValueRef key) {
    return pv::kindOf(key) == PropertyKindString && validKeyText(pv::stringView(key));
}

}  // namespace hidbackend::local
