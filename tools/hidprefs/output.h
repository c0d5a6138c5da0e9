/* SPDX-License-Identifier: MIT */
// What the command prints: aligned text for people, one JSON document for
// scripts, and the one-line messages on standard error.
#ifndef HIDPREFS_TOOLS_OUTPUT_H
#define HIDPREFS_TOOLS_OUTPUT_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <hidprefs/platform/property_value.h>

namespace hidcli {

using Json = nlohmann::ordered_json;

// Exit statuses of the command.
enum Exit : int {
    kExitOk = 0,
    kExitRefused = 1,  // the event system or the store refused, or could not be reached
    kExitUsage = 2,
    kExitKeptAlone = 4,    // held by hidprefs alone: no session on the screen follows it
};

// Owns one reference to a property value.
struct ValueReleaser {
    void operator()(PropertyValue *value) const { releaseValue(value); }
};
using OwnedValue = std::unique_ptr<PropertyValue, ValueReleaser>;

// Numbers as numbers, strings as strings, dictionaries as objects in their
// own order; anything else as null.
Json valueToJson(PropertyValueRef value);

// The shortest text that reads back as the same double ("0.5", "nan", "-inf").
std::string formatSeconds(double seconds);

// Rows of label and value, printed with the values in one column.
class Table {
public:
    void add(std::string label, std::string value);
    bool empty() const { return rows_.empty(); }
    void print(int indent = 0) const;

private:
    std::vector<std::pair<std::string, std::string>> rows_;
};

void printJson(const Json &document);

// "hidprefs: <message>" on standard error; returns kExitRefused.
int fail(const std::string &message);

// Flushes what was printed; false when it could not be written (a full
// disk, a closed pipe), which is said on standard error the first time only.
bool flushOutput();

}  // namespace hidcli

#endif
