// SPDX-License-Identifier: MIT
// Writing settings into a Plasma session: each touchpad KWin lists gets them
// live (and is read back, since KWin accepts a Set a device cannot carry out
// and does nothing), then kcminputrc keeps them in the defaults group and the
// touchpads' own groups, kdeglobals keeps the click time, and the change
// signal makes KWin and the Qt programs re-read both.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session_timeout.h"
#include "kde_context.h"
#include "kde_map.h"

namespace kde {
namespace {

// One setting on its way.
struct Step {
    const Row *row = nullptr;  // nullptr: the click time
    bool on = false;
    // On the touchpads: the property set, and the property that must then
    // read checkValue (another one when finger clicking is turned off by
    // selecting button areas).
    const char *setProperty = nullptr;
    bool setTo = false;
    const char *checkProperty = nullptr;
    bool checkValue = false;
    Entry entry;
    bool failed = false;
};

// One group of a file and the steps whose entries go there.
struct Target {
    GroupPath group;
    std::vector<Step *> steps;
};

// The click method a touchpad uses now, in kcminputrc's numbers: the first
// touchpad's, else the defaults group's.
std::optional<int> clickMethodNow(const std::vector<Device> &touchpads, const ConfigFile &input) {
    for (const Device &device : touchpads) {
        std::optional<int64_t> fingers = device.number(kClickMethodFingersProperty);
        std::optional<int64_t> areas = device.number(kClickMethodAreasProperty);
        if (!fingers || !areas) continue;
        if (*fingers) return kClickMethodFingers;
        return *areas ? kClickMethodAreas : kClickMethodNone;
    }
    return input.number(defaultsGroup(), rowFor(HIDSessionSecondaryClick)->fileKey);
}

// The click method kept from before finger clicking was turned on.
std::optional<int> noteBefore(const Context &context) {
    char buffer[16] = {};
    if (!context.host->readNote ||
        !context.host->readNote(kNoteModule, kClickMethodNote, buffer, sizeof buffer)) {
        return std::nullopt;
    }
    std::string text(buffer);
    if (text == "0") return kClickMethodNone;
    if (text == "1") return kClickMethodAreas;
    return std::nullopt;
}

// Keeps the method in use before finger clicking replaces it, so that
// turning it off gives the user's own method back. False when that could not
// be kept: finger clicking is then not turned on.
bool keepClickMethod(Context &context, const std::vector<Device> &touchpads,
                     const ConfigFile &input) {
    if (noteBefore(context)) return true;
    std::optional<int> now = clickMethodNow(touchpads, input);
    if (!now || *now == kClickMethodFingers) return true;
    return context.host->writeNote &&
           context.host->writeNote(kNoteModule, kClickMethodNote, std::to_string(*now).c_str()) ==
               HID_STATUS_SUCCESS;
}

Step stepFor(const Row &row, bool on, std::optional<int> clickBefore) {
    Step step;
    step.row = &row;
    step.on = on;
    step.setProperty = row.property;
    step.setTo = on;
    step.checkProperty = row.property;
    step.checkValue = on;
    step.entry.key = row.fileKey;
    switch (row.kind) {
    case FileKind::Boolean:
        step.entry.boolean = true;
        step.entry.value = on ? 1 : 0;
        break;
    case FileKind::ScrollMethod:
        step.entry.value = on ? kScrollMethodTwoFinger : kScrollMethodNone;
        break;
    case FileKind::ClickMethod: {
        int method = on ? kClickMethodFingers : clickBefore.value_or(kClickMethodAreas);
        step.entry.value = method;
        // KWin selects a click method by setting its property; button areas
        // are the one other method it can select.
        if (method == kClickMethodAreas) {
            step.setProperty = kClickMethodAreasProperty;
            step.setTo = true;
        }
        break;
    }
    }
    return step;
}

bool hasTouchpadKey(const ConfigFile &input, const GroupPath &group) {
    for (const char *key : kTouchpadOnlyKeys) {
        if (input.hasKey(group, key)) return true;
    }
    return false;
}

// Sets every step on one touchpad and reads each back; the steps it took.
std::vector<Step *> applyLive(Context &context, const Device &device, std::vector<Step> &steps) {
    std::vector<Step *> took;
    for (Step &step : steps) {
        if (!step.row) continue;
        std::string error;
        bool set = context.bus.setBool(device.sysName, step.setProperty, step.setTo, &error);
        std::optional<bool> now;
        if (set) now = context.bus.getBool(device.sysName, step.checkProperty);
        if (!context.bus.answering()) {
            // Said once for the whole call: what is left of it is not asked.
            context.say("KWin did not answer within " + sdk::sessionTimeoutText() + " (" +
                        std::string(step.setProperty) +
                        " of " + device.label() +
                        "), so the touchpads were not changed live; kcminputrc keeps the settings");
            for (Step &each : steps) {
                if (each.row) each.failed = true;
            }
            return took;
        }
        if (!set) {
            context.say("KWin refused " + std::string(step.setProperty) + " for " + device.label() +
                        ": " + error);
            step.failed = true;
            continue;
        }
        if (!now) {
            context.say(std::string(step.checkProperty) + " of " + device.label() +
                        " could not be read back after it was set");
            step.failed = true;
            continue;
        }
        if (*now != step.checkValue) {
            context.say(device.label() + " ignored " + step.setProperty + " = " +
                        (step.setTo ? "true" : "false") + ": the device does not support it");
            step.failed = true;
            continue;
        }
        took.push_back(&step);
    }
    return took;
}

// Writes each target's entries into `fileName` (`opened` when the caller
// has it as it stands, else opened here), then reads them back from the
// file as written. False when any did not take (said once each); *written
// when the file changed; the file read back goes to the operation's look.
bool writeFile(Context &context, const char *fileName, const std::vector<Target> &targets,
               bool *written, std::unique_ptr<ConfigFile> opened = nullptr) {
    bool ok = true;
    std::string why;
    if (!opened) opened = ConfigFile::open(fileName, &why);
    if (!opened) {
        context.say(why + "; nothing in it changed");
        for (const Target &target : targets)
            for (Step *step : target.steps) step->failed = true;
        return false;
    }
    ConfigFile &file = *opened;
    std::vector<std::pair<const Target *, Step *>> pending;
    for (const Target &target : targets) {
        for (Step *step : target.steps) {
            if (file.locked(target.group, step->entry.key)) {
                context.say(step->entry.key + " in " + groupLabel(target.group) + " of " +
                            fileName + " is locked by the system's configuration; left as it is");
                step->failed = true;
                ok = false;
                continue;
            }
            file.write(target.group, step->entry);
            pending.emplace_back(&target, step);
        }
    }
    if (pending.empty()) return ok;
    const bool changed = file.changed();
    if (changed && !file.writable(&why)) {
        context.say(std::string(fileName) + " could not be written at " + file.path() + " (" + why +
                    "); nothing in it changed");
        file.discard();
        for (auto &[target, step] : pending) step->failed = true;
        return false;
    }
    if (!file.sync()) {
        context.say(std::string(fileName) + " could not be written at " + file.path() +
                    "; nothing in it changed");
        file.discard();
        for (auto &[target, step] : pending) step->failed = true;
        return false;
    }
    *written = *written || changed;
    std::unique_ptr<ConfigFile> reread = ConfigFile::open(fileName, &why);
    for (auto &[target, step] : pending) {
        if (reread && reread->holds(target->group, step->entry)) continue;
        context.say(step->entry.key + " in " + groupLabel(target->group) + " of " + fileName +
                    " did not take");
        step->failed = true;
        ok = false;
    }
    if (reread && context.operation) context.operation->files[fileName] = std::move(reread);
    return ok;
}

}  // namespace

HIDStatus applyValues(Context &context, const HIDSessionValue *values, size_t count) {
    // kcminputrc is read before KWin is asked for anything: KWin writes it
    // too after each change, and a file that cannot be opened refuses the
    // touchpad settings as a whole, said once.
    bool touchpadSettings = false;
    for (size_t i = 0; i < count; ++i)
        touchpadSettings = touchpadSettings || values[i].setting != HIDSessionClickTime;
    std::unique_ptr<ConfigFile> input;
    if (touchpadSettings) {
        std::string why;
        input = ConfigFile::open(kInputFile, &why);
        if (!input) {
            context.say(why + "; the touchpad settings are refused");
            return HID_STATUS_ERROR;
        }
    }
    bool ok = true;
    std::string listError;
    // Listed afresh for the write, and what this operation's reads saw is
    // forgotten: the write changes it.
    if (context.operation) context.operation.emplace();
    std::vector<Device> devices = context.bus.devices(&listError);
    if (!listError.empty()) {
        context.say("KWin's input devices could not be listed: " + listError);
        ok = false;
    }
    std::vector<Device> touchpads;
    for (const Device &device : devices) {
        if (device.touchpad) touchpads.push_back(device);
    }
    const bool six = context.plasma6(devices);

    std::vector<Step> steps;
    steps.reserve(count);
    std::optional<int> clickTime;
    bool clickMethodOff = false;
    for (size_t i = 0; i < count; ++i) {
        const HIDSessionValue &value = values[i];
        if (value.setting == HIDSessionClickTime) {
            // The platform sends only times that mean something; anything
            // else has no whole number of milliseconds to become.
            if (!(value.seconds > 0.0 && value.seconds <= 10.0)) {
                context.say("a double-click time of " + std::to_string(value.seconds) +
                            " s has no place in kdeglobals; left as it is");
                ok = false;
                continue;
            }
            clickTime = clickTimeMilliseconds(value.seconds);
            continue;
        }
        const Row *row = rowFor(value.setting);
        if (!row || (row->plasma6Only && !six)) continue;
        std::optional<int> before;
        if (row->kind == FileKind::ClickMethod) {
            if (value.on && !keepClickMethod(context, touchpads, *input)) {
                context.say("the click method in use could not be kept, "
                            "so finger clicking was not turned on");
                ok = false;
                continue;
            }
            if (!value.on) {
                before = noteBefore(context);
                clickMethodOff = true;
            }
        }
        steps.push_back(stepFor(*row, value.on, before));
    }

    std::vector<Target> inputTargets;
    if (!steps.empty()) {
        Target defaults{defaultsGroup(), {}};
        for (Step &step : steps) defaults.steps.push_back(&step);
        std::vector<GroupPath> listed;
        for (const Device &device : touchpads) {
            listed.push_back(deviceGroup(device));
            // A touchpad left unasked because KWin stopped answering keeps its group.
            if (!context.bus.answering()) continue;
            inputTargets.push_back({deviceGroup(device), applyLive(context, device, steps)});
        }
        // A touchpad's own group comes before the defaults group for KWin, so
        // the groups of touchpads not plugged in now get every value too.
        for (const GroupPath &group : input->deviceGroups()) {
            bool isListed = false;
            for (const GroupPath &other : listed) isListed = isListed || other == group;
            if (!isListed && hasTouchpadKey(*input, group)) {
                inputTargets.push_back({group, defaults.steps});
            }
        }
        inputTargets.push_back(std::move(defaults));
    }

    bool written = false;
    // KWin writes kcminputrc after each live change: the file is then opened
    // again as KWin left it; otherwise it is still as read above.
    std::unique_ptr<ConfigFile> unchanged = touchpads.empty() ? std::move(input) : nullptr;
    if (!inputTargets.empty() &&
        !writeFile(context, kInputFile, inputTargets, &written, std::move(unchanged))) {
        ok = false;
    }
    if (clickTime) {
        Step step;
        step.entry.key = kClickTimeKey;
        step.entry.value = *clickTime;
        if (!writeFile(context, kGlobalsFile, {Target{{kGlobalsGroup}, {&step}}}, &written)) {
            ok = false;
        }
    }
    if (written && context.bus.connected()) {
        std::string error;
        if (!context.bus.notifySettingsChanged(&error)) {
            context.say("the change signal could not be sent, "
                        "so running programs keep their settings: " + error);
            ok = false;
        }
    }
    for (const Step &step : steps) ok = ok && !step.failed;
    if (clickMethodOff && context.host->writeNote) {
        bool restored = true;
        for (const Step &step : steps) {
            if (step.row && step.row->kind == FileKind::ClickMethod) restored = !step.failed;
        }
        // Once the user's method is back the note has done its work; should
        // removing it fail, the next turning off gives back the same method.
        if (restored) context.host->writeNote(kNoteModule, kClickMethodNote, nullptr);
    }
    return ok ? HID_STATUS_SUCCESS : HID_STATUS_ERROR;
}

}  // namespace kde
