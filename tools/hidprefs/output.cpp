// SPDX-License-Identifier: MIT
#include "output.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace hidcli {

Json valueToJson(PropertyValueRef value) {
    int32_t number = 0;
    if (numberGetValue(value, &number)) return number;
    if (isString(value)) return stringGetCString(value);
    if (!isDictionary(value)) return nullptr;
    Json object = Json::object();
    int32_t count = dictionaryGetCount(value);
    std::vector<PropertyValueRef> keys(count), values(count);
    dictionaryGetKeysAndValues(value, keys.data(), values.data());
    for (int32_t i = 0; i < count; ++i) {
        const char *key = stringGetCString(keys[i]);
        // A key that is not a string is filed under the empty name, where a second such key
        // replaces the first.
        object[key ? key : ""] = valueToJson(values[i]);
    }
    return object;
}

std::string formatSeconds(double seconds) {
    if (std::isnan(seconds)) return std::signbit(seconds) ? "-nan" : "nan";
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, seconds);
    return std::string(text, result.ptr);
}

void Table::add(std::string label, std::string value) {
    rows_.emplace_back(std::move(label), std::move(value));
}

void Table::print(int indent) const {
    size_t width = 0;
    for (const auto &row : rows_) width = std::max(width, row.first.size());
    for (const auto &[label, value] : rows_) {
        std::string line(indent, ' ');
        line += label;
        // With labels "tap" and "scroll" the width is 6, so "tap" is followed by 6 - 3 + 2 = 5
        // blanks.
        if (!value.empty()) line += std::string(width - label.size() + 2, ' ') + value;
        std::cout << line << '\n';
    }
}

void printJson(const Json &document) {
    // Replacement keeps a stray byte in a key or value from aborting the dump.
    std::cout << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

int fail(const std::string &message) {
    std::cerr << "hidprefs: " << message << '\n';
    return kExitRefused;
}

bool flushOutput() {
    static bool said = false;
    // A write that failed before (text too long for the buffer goes out at
    // once) left its reason in errno, unless something since has set it.
    int earlier = std::ferror(stdout) ? errno : 0;
    errno = 0;
    std::cout.flush();
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout) return true;
    int error = errno ? errno : earlier ? earlier : EIO;
    if (!said) fail(std::string("cannot write the output: ") + std::strerror(error));
    said = true;
    return false;
}

}  // namespace hidcli
