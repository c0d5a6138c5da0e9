// SPDX-License-Identifier: MIT
// What a Plasma session holds: a touchpad of KWin's that has the setting
// answers; without one, the defaults group of kcminputrc, which is what a
// touchpad without a group of its own gets.
#include <memory>
#include <string>
#include <vector>

#include <hidprefs/platform/property_value.h>

#include "kde_context.h"
#include "kde_map.h"

namespace kde {
namespace {

// Reports what the session holds, either as one value or as a dictionary of texts. readValue stops
// at the first source that answers, while describeSession lists the touchpads' properties and the
// file's keys side by side without choosing between them. The click time comes from kdeglobals
// alone in both, apart from the mapping table.
bool hasSetting(const Device &device, const Row &row) {
    std::optional<int64_t> supported = device.number(row.supports);
    // Only a reported 0 rules the setting out; a device without the supporting property is given
    // the benefit of the doubt. A tapFingerCount of 3 passes, 0 does not.
    return !supported || *supported != 0;
}

bool fromFile(const ConfigFile &input, const Row &row, bool *on) {
    switch (row.kind) {
    case FileKind::Boolean: {
        std::optional<bool> value = input.boolean(defaultsGroup(), row.fileKey);
        // False means nothing is known, not that the setting is off; `on` is left as it was.
        if (!value) return false;
        *on = *value;
        return true;
    }
    case FileKind::ScrollMethod:
    case FileKind::ClickMethod: {
        std::optional<int> value = input.number(defaultsGroup(), row.fileKey);
        // A number that does not parse ends here too. Otherwise only one method counts as on:
        // ClickMethod 2 gives true, 1 or 0 gives false.
        if (!value) return false;
        *on = *value ==
              (row.kind == FileKind::ScrollMethod ? kScrollMethodTwoFinger : kClickMethodFingers);
        return true;
    }
    }
    return false;
}

void setText(PropertyValueRef dictionary, const std::string &key, const std::string &value) {
    PropertyValueRef name = createString(key.c_str());
    PropertyValueRef text = createString(value.c_str());
    if (name && text) dictionarySetValue(dictionary, name, text);
    releaseValue(name);
    releaseValue(text);
}

}  // namespace

bool readValue(Context &context, HIDSessionValue *value) {
    if (value->setting == HIDSessionClickTime) {
        std::string why;
        std::unique_ptr<ConfigFile> globals = ConfigFile::open(kGlobalsFile, &why);
        if (!globals) return false;
        std::optional<int> ms = globals->number({kGlobalsGroup}, kClickTimeKey);
        // Zero or less is no usable interval, so it is treated like a missing key; 400 becomes 0.4
        // seconds.
        if (!ms || *ms <= 0) return false;
        value->seconds = *ms / 1000.0;
        return true;
    }
    const Row *row = rowFor(value->setting);
    if (!row) return false;
    std::vector<Device> devices = context.bus.devices(nullptr);
    // The device list is fetched before this test because plasma6 may need it to decide.
    if (row->plasma6Only && !context.plasma6(devices)) return false;
    for (const Device &device : devices) {
        if (!device.touchpad || !hasSetting(device, *row)) continue;
        std::optional<int64_t> now = device.number(row->property);
        // A touchpad that passes hasSetting but does not report the property is passed over, and
        // the next one may answer.
        if (!now) continue;
        value->on = *now != 0;
        return true;
    }
    std::string why;
    std::unique_ptr<ConfigFile> input = ConfigFile::open(kInputFile, &why);
    // Reached when no touchpad answered. A refused file gives false, and its reason is not passed
    // on.
    return input && fromFile(*input, *row, &value->on);
}

PropertyValueRef describeSession(Context &context) {
    PropertyValueRef dictionary = createMutableDictionary(0);
    if (!dictionary) return nullptr;
    // One list serves the version test and every row, so the whole description shows the devices
    // at one moment.
    std::vector<Device> devices = context.bus.devices(nullptr);
    const bool six = context.plasma6(devices);
    std::string why;
    std::unique_ptr<ConfigFile> input = ConfigFile::open(kInputFile, &why);
    for (int setting = 0; setting < HIDSessionSettingCount; ++setting) {
        const Row *row = rowFor(static_cast<HIDSessionSetting>(setting));
        // Settings without a row, such as the click time, are skipped here; that one is added
        // after the loop.
        if (!row || (row->plasma6Only && !six)) continue;
        for (const Device &device : devices) {
            if (!device.touchpad) continue;
            // hasSetting is not asked: whatever a touchpad reports is shown, even for a setting it
            // says it lacks.
            std::optional<int64_t> now = device.number(row->property);
            if (now) {
                // The sysName keeps two touchpads apart: one named event5 gives the key "KWin
                // event5 tapToClick".
                setText(dictionary, "KWin " + device.sysName + " " + row->property,
                        *now ? "true" : "false");
            }
        }
        // The raw text is shown, so a click method appears as "2" and not as on or off. A refused
        // kcminputrc leaves out only these entries.
        std::optional<std::string> text =
            input ? input->text(defaultsGroup(), row->fileKey) : std::nullopt;
        if (text) {
            std::string key = std::string(kInputFile) + " " + groupLabel(defaultsGroup()) + " ";
            setText(dictionary, key + row->fileKey, *text);
        }
    }
    std::unique_ptr<ConfigFile> globals = ConfigFile::open(kGlobalsFile, &why);
    std::optional<std::string> clickTime =
        globals ? globals->text({kGlobalsGroup}, kClickTimeKey) : std::nullopt;
    if (clickTime) {
        setText(dictionary, std::string(kGlobalsFile) + " [" + kGlobalsGroup + "] " + kClickTimeKey,
                *clickTime);
    }
    return dictionary;
}

}  // namespace kde
