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

constexpr int kFormat = 1;
constexpr double kDefaultClickTime = 0.5;
// The click space that belongs to the default time: 0.5 s * 6 + 2.
constexpr float kDefaultClickSpace = 5.0f;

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
            return false;
        }
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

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

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool bytesOfHex(std::string_view text, std::vector<uint8_t> &out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// A fixed-width bit pattern, most significant digit first.
template <typename Word>
std::string patternOf(Word word) {
    uint8_t bytes[sizeof(Word)];
    for (size_t i = 0; i < sizeof(Word); ++i)
        bytes[i] = static_cast<uint8_t>(word >> (8 * (sizeof(Word) - 1 - i)));
    return hexOf(bytes, sizeof bytes);
}

template <typename Word>
bool patternFrom(const Json &text, Word &word) {
    if (!text.is_string()) return false;
    std::vector<uint8_t> bytes;
    if (!bytesOfHex(text.get_ref<const std::string &>(), bytes) || bytes.size() != sizeof(Word))
        return false;
    Word value = 0;
    for (uint8_t b : bytes) value = static_cast<Word>(value << 8 | b);
    word = value;
    return true;
}

// Whether `property` (from a file) is a driver property we could have written;
// `depth` counts the dictionaries around it, as in propertyFrom().
bool validProperty(const Json &property, int depth) {
    if (property.is_number_integer()) {
        if (property.is_number_unsigned()) return property.get<uint64_t>() <= INT32_MAX;
        auto n = property.get<int64_t>();
        return n >= INT32_MIN && n <= INT32_MAX;
    }
    if (property.is_string()) return true;  // the parser has checked the UTF-8
    if (!property.is_object() || depth >= kMaxPropertyDepth) return false;
    for (const auto &[key, item] : property.items())
        if (!validKeyText(key) || !validProperty(item, depth + 1)) return false;
    return true;
}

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
        if (!validUtf8(text)) return false;
        out = std::string(text);
        return true;
    }
    case PropertyKindDictionary: {
        if (depth >= kMaxPropertyDepth) return false;
        out = Json::object();
        bool ok = true;
        pv::dictEach(value, [&](PropertyValueRef key, PropertyValueRef item) {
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

bool parseInto(const Json &root, State &state) {
    if (!root.is_object()) return false;
    bool sawFormat = false;
    for (const auto &[name, member] : root.items()) {
        if (name == "format") {
            if (!member.is_number_integer() || member.get<int64_t>() != kFormat) return false;
            sawFormat = true;
        } else if (name == "parameters") {
            if (!member.is_object()) return false;
            for (const auto &[key, hex] : member.items()) {
                std::vector<uint8_t> bytes;
                if (!validKeyText(key) || !hex.is_string() ||
                    !bytesOfHex(hex.get_ref<const std::string &>(), bytes) || bytes.empty() ||
                    bytes.size() > kMaxParameterSize)
                    return false;
                state.parameters[key] = std::move(bytes);
            }
        } else if (name == "clickTime") {
            if (!patternFrom(member, state.clickTimeBits)) return false;
        } else if (name == "clickSpace") {
            if (!member.is_object() || member.size() != 2 || !member.contains("width") ||
                !member.contains("height") ||
                !patternFrom(member["width"], state.clickSpaceWidthBits) ||
                !patternFrom(member["height"], state.clickSpaceHeightBits))
                return false;
        } else if (name == "services") {
            if (!member.is_object()) return false;
            for (const auto &[className, properties] : member.items()) {
                if (!validKeyText(className) || !properties.is_object()) return false;
                for (const auto &[key, item] : properties.items())
                    if (!validKeyText(key) || !validProperty(item, 0)) return false;
                state.services[className] = properties;
            }
        } else {
            return false;
        }
    }
    return sawFormat;
}

}  // namespace

State::State()
    : clickTimeBits(std::bit_cast<uint64_t>(kDefaultClickTime)),
      clickSpaceWidthBits(std::bit_cast<uint32_t>(kDefaultClickSpace)),
      clickSpaceHeightBits(std::bit_cast<uint32_t>(kDefaultClickSpace)) {}

double State::clickTime() const { return std::bit_cast<double>(clickTimeBits); }
void State::setClickTime(double seconds) { clickTimeBits = std::bit_cast<uint64_t>(seconds); }
float State::clickSpaceWidth() const { return std::bit_cast<float>(clickSpaceWidthBits); }
float State::clickSpaceHeight() const { return std::bit_cast<float>(clickSpaceHeightBits); }
void State::setClickSpace(float width, float height) {
    clickSpaceWidthBits = std::bit_cast<uint32_t>(width);
    clickSpaceHeightBits = std::bit_cast<uint32_t>(height);
}

bool parseState(std::string_view bytes, State &state) {
    state = State();
    if (bytes.size() > kMaxStateFileSize) return false;
    try {
        Json root = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
        if (!root.is_discarded() && parseInto(root, state)) return true;
    } catch (const std::exception &) {
        // Out of memory while reading: as unreadable as a damaged file.
    }
    state = State();
    return false;
}

bool serializeState(const State &state, std::string &out) {
    try {
        Json root = Json::object();
        root["format"] = kFormat;
        Json parameters = Json::object();
        for (const auto &[key, bytes] : state.parameters)
            parameters[key] = hexOf(bytes.data(), bytes.size());
        root["parameters"] = std::move(parameters);
        root["clickTime"] = patternOf(state.clickTimeBits);
        root["clickSpace"] = {{"width", patternOf(state.clickSpaceWidthBits)},
                              {"height", patternOf(state.clickSpaceHeightBits)}};
        Json services = Json::object();
        for (const auto &[className, properties] : state.services)
            services[className] = properties;
        root["services"] = std::move(services);
        out = root.dump(2);
        out.push_back('\n');
    } catch (const std::exception &) {
        return false;
    }
    return out.size() <= kMaxStateFileSize;
}

bool propertyFromValue(PropertyValueRef value, Properties &out) {
    try {
        return propertyFrom(value, out, 0);
    } catch (const std::exception &) {
        return false;
    }
}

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
    if (pv::dictCount(dict.get()) != property.size()) return nullptr;
    return dict.take();
}

bool validKey(PropertyValueRef key) {
    return pv::kindOf(key) == PropertyKindString && validKeyText(pv::stringView(key));
}

}  // namespace hidbackend::local
