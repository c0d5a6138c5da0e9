// SPDX-License-Identifier: MIT
#include "lxqt_settings.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "lxqt_files.h"
#include "session_values.h"
#include "x_watch.h"

namespace lxqt {
namespace {

// What lxqt-config-input writes for a touchpad's scroll method: the first
// method the device has on.
int scrollMethodOf(const xdevices::Touchpad &touchpad, bool requested) {
    const xdevices::DeviceRow *row = xdevices::deviceRowFor(HIDSessionTwoFingerScroll);
    const xdevices::Items *items = touchpad.property(row->property);
    // A device without this property cannot say which method it uses, so the requested state
    // stands in for it.
    if (!items) return requested ? kTwoFingerScrolling : 0;
    const int codes[] = {1, 2, 4};
    // Bounded by both lengths, as the property may hold fewer or more items than there are codes.
    // Items 0, 1, 0 give 2, and all zeros give 0.
    for (size_t i = 0; i < items->size() && i < std::size(codes); ++i)
        if ((*items)[i]) return codes[i];
    return 0;
}

}  // namespace

bool LxqtSettings::holds(HIDSessionSetting setting) { return rowFor(setting) != nullptr; }

HIDStatus LxqtSettings::apply(const HIDSessionValue *values, size_t count) {
    // Collects the failures, so one refused setting does not stop those after it.
    xdevices::Refusals refusals(host_);
    std::optional<std::vector<xdevices::Touchpad>> touchpads;
    // Kept apart from `touchpads`, which is also empty after a failed listing or a lost X server.
    // Testing only that would list again for each further setting.
    bool listed = false;
    for (size_t i = 0; i < count; ++i) {
        const HIDSessionValue &value = values[i];
        const Row *row = rowFor(value.setting);
        if (!row) {
            refusals.refuse(std::string("nowhere to keep the ") +
                            sdk::settingName(value.setting) + " setting");
            continue;
        }
        if (row->kind == Kind::Milliseconds) {
            if (std::optional<std::string> error =
                    writeIntegers(row->file, {{settingKey(*row), xdevices::clickMilliseconds(value.seconds)}}))
                refusals.refuse("the click time setting did not take: " + *error);
            continue;
        }
        // Listed on the first setting that needs a device, so a request with only the click time
        // never asks for the touchpads.
        if (!listed) {
            touchpads = devices_.touchpads(refusals);
            listed = true;
        }
        if (touchpads) applyToTouchpads(refusals, touchpads, *row, value.on);
    }
    return refusals.status();
}

// As lxqt-config-input does: the device first, then the file, from what the
// device then has, one group per touchpad.
void LxqtSettings::applyToTouchpads(xdevices::Refusals &refusals,
                                    std::optional<std::vector<xdevices::Touchpad>> &touchpads,
                                    const Row &row, bool on) {
    const xdevices::DeviceRow *device = xdevices::deviceRowFor(row.setting);
    devices_.apply(refusals, *touchpads, *device, on);
    std::vector<std::pair<std::string, int>> values;
    // Each touchpad gets its own value: with two-finger scrolling turned off, one may be stored as
    // 2 for edge scrolling and another as 0. A switch is stored as 1 or 0.
    for (const xdevices::Touchpad &touchpad : *touchpads)
        values.emplace_back(settingKey(row, touchpad.name),
                            row.kind == Kind::ScrollMethod ? scrollMethodOf(touchpad, on) : on);
    if (!values.empty())
        if (std::optional<std::string> error = writeIntegers(row.file, values))
            refusals.refuse(std::string("the ") + sdk::settingName(row.setting) +
                            " setting was not kept for the next login: " + *error);
    // Gone with the X server: every other device setting would fail the
    // same way, said once already.
    if (x_->lost()) touchpads.reset();
}

std::optional<bool> LxqtSettings::readFile(const Row &row) {
    // Keys of the connected touchpads come first, so their stored values win over those of devices
    // that are not plugged in. A failed listing just leaves the groups found in the file.
    std::optional<std::vector<xdevices::Touchpad>> listed = x_->list({});
    std::vector<std::string> keys;
    for (const xdevices::Touchpad &touchpad : listed ? *listed : std::vector<xdevices::Touchpad>{})
        keys.push_back(settingKey(row, touchpad.name));
    // These groups are already percent-encoded. Passing them through settingKey() would encode
    // them twice, turning "%20" into "%2520".
    for (const std::string &group : touchpadGroups())
        keys.push_back(std::string(kTouchpadGroup) + "/" + group + "/" + row.key);
    // The first key that holds an integer decides. A stored 2 means false for the scroll method,
    // as it is not two-finger scrolling, but true for a switch.
    for (const std::string &key : keys)
        if (std::optional<int> held = readInteger(row.file, key))
            return row.kind == Kind::ScrollMethod ? *held == kTwoFingerScrolling : *held != 0;
    return std::nullopt;
}

bool LxqtSettings::read(HIDSessionValue &value) {
    const Row *row = rowFor(value.setting);
    if (!row) return false;
    if (row->kind == Kind::Milliseconds) {
        std::optional<int> held = readInteger(row->file, settingKey(*row));
        // An interval of zero or less is treated as not set, and `value` is left as it was. A
        // stored 400 becomes 0.4 seconds.
        if (!held || *held <= 0) return false;
        value.seconds = *held / 1000.0;
        return true;
    }
    // The live device state goes before the file, which may differ from it; the file only answers
    // when the devices cannot.
    std::optional<bool> on = devices_.read(*xdevices::deviceRowFor(row->setting));
    if (!on) on = readFile(*row);
    if (on) value.on = *on;
    return on.has_value();
}

PropertyValueRef LxqtSettings::describe() {
    PropertyValueRef keys = createMutableDictionary(0);
    if (!keys) return nullptr;
    bool complete = true;
    auto show = [&](const Row &row, const std::string &key) {
        std::optional<int> held = readInteger(row.file, key);
        // putText() stands before `complete`, so the remaining entries are still tried after a
        // failure, and a single failure keeps the result false.
        complete = xdevices::putText(keys, fileName(row.file) + " " + key,
                       held ? std::to_string(*held) : "not set") &&
                   complete;
    };
    std::optional<std::vector<xdevices::Touchpad>> listed = x_->list({});
    for (const Row &row : rows()) {
        if (row.file != File::Session) {
            show(row, settingKey(row));
            continue;
        }
        for (const xdevices::Touchpad &touchpad : listed ? *listed : std::vector<xdevices::Touchpad>{})
            show(row, settingKey(row, touchpad.name));
    }
    if (!complete) {
        // A partial dictionary is not handed out: it is released here and the caller gets null.
        releaseValue(keys);
        return nullptr;
    }
    return keys;
}

const char *LxqtSettings::remark() {
    return "lxqt-config-input applies the touchpad settings of session.conf to the X devices at "
           "login (--load-touchpad); hidprefs applies them at once too";
}

HIDStatus LxqtSettings::watch(int wakeFd, int (*changed)(void *), void *data) {
    std::unique_ptr<xdevices::XTouchpads> x = xdevices::openWatchDisplay(host_);
    if (!x) return HID_STATUS_ERROR;
    // The files are replaced whole (a temporary file renamed over them): the
    // folder is what is watched.
    std::string folder = configFolder();
    std::error_code made;
    // inotify can only watch a folder that exists. The error code is not checked, since a folder
    // that could not be made fails the watch below and is reported there.
    std::filesystem::create_directories(folder, made);
    // Non-blocking is required by the read loop below, which drains the queue until read() fails;
    // a blocking descriptor would hang there.
    int files = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (files < 0 || inotify_add_watch(files, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        host_.say(host_.context, (folder + " cannot be watched for changes: " +
                   std::strerror(errno)).c_str());
        if (files >= 0) close(files);
        return HID_STATUS_ERROR;
    }
    const std::string names[] = {fileName(File::Session), fileName(File::Lxqt)};
    xdevices::XWatch watch;
    // A row without a matching device property adds nothing here; changes to its value are noticed
    // through the files.
    for (const Row &row : rows())
        if (const xdevices::DeviceRow *device = xdevices::deviceRowFor(row.setting))
            watch.properties.insert(device->property);
    // The callbacks capture locals by reference, which holds because watchXSaid() runs before this
    // function returns.
    watch.changed = [&] { return changed(data) != 0; };
    // A negative wakeFd means there is none. When present, it runs the same callback as a real
    // change.
    if (wakeFd >= 0) watch.fds.push_back({wakeFd, watch.changed});
    watch.fds.push_back({files, [&] {
        alignas(inotify_event) char buffer[4096];
        bool ours = false;
        ssize_t length;
        while ((length = ::read(files, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + length;) {
                auto *event = reinterpret_cast<inotify_event *>(at);
                // The folder holds other programs' files too, and temporary ones, so only the two
                // names count. An event with len 0 carries no name to read.
                if (event->len && std::find(std::begin(names), std::end(names),
                                            std::string(event->name)) != std::end(names))
                    ours = true;
                // Events vary in size: the header is followed by len bytes of padded name.
                // Stepping by the header alone would land inside the name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        // A whole batch of events leads to at most one callback, and a batch about other files to
        // none.
        return ours && watch.changed();
    }});
    HIDStatus ended = xdevices::watchXSaid(host_, *x, watch);
    close(files);
    return ended;
}

}  // namespace lxqt
