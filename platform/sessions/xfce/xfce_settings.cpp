// SPDX-License-Identifier: MIT
#include "xfce_settings.h"

#include <algorithm>
#include <set>

#include "method_items.h"
#include "session_values.h"

namespace xfce {

// The first key of each note; the xfconf path is the second. Writing, reading and removing must
// use the same pair, or a noted method is not found again.
constexpr char kNotes[] = "xfce";

// One apply: each refusal said once, and once xfconfd cannot be reached at
// all nothing more is tried (every other key would fail the same way).
class Operation {
public:
    explicit Operation(const HIDSessionHost &host) : host_(host) {}

    void refuse(const std::string &line) {
        host_.say(host_.context, line.c_str());
        status_ = HID_STATUS_ERROR;
    }
    void failed(const XfconfError &error, const Row &row, const std::string &where) {
        if (error.unreachable) {
            refuse("xfconf cannot be reached: " + error.text);
            unreachable_ = true;
        } else {
            refuse(std::string("the ") + sdk::settingName(row.setting) +
                   " setting was not written to " + where + ": " + error.text);
        }
    }
    bool unreachable() const { return unreachable_; }
    HIDStatus status() const { return status_; }

private:
    // Held by reference, so an Operation must not outlive the host it was made with; apply keeps
    // it as a local.
    const HIDSessionHost &host_;
    HIDStatus status_ = HID_STATUS_SUCCESS;
    bool unreachable_ = false;
};

namespace {

using xdevices::hasItem;
using xdevices::noteText;
using xdevices::only;
using xdevices::parseNote;

std::string where(const char *channel, const std::string &path) {
    return std::string("xfconf ") + channel + " " + path;
}

// The device has somewhere for the setting: the property, with the item
// count the row expects, and the driver says the device can do the item.
bool carries(const Touchpad &touchpad, const Row &row) {
    const Items *items = touchpad.property(row.property);
    if (!items) return false;
    if (row.kind == Kind::Switch) return items->size() == 1;
    if (row.item >= items->size()) return false;
    const Items *available = row.available ? touchpad.property(row.available) : nullptr;
    // A driver that reports no list of abilities is taken at its word. Where there is one, it must
    // line up item by item: for secondary click, item 1, an available list of 1,1 passes and 1,0
    // does not.
    return !available || (available->size() == items->size() && (*available)[row.item] != 0);
}

// Where xfconf already holds a value the device would take, it is the
// session's; otherwise the device's own.
Items current(const Stored &stored, const Items &device) {
    // The result has the device's item count whichever side is chosen, and only and the item
    // indexes rely on that. A lone value stored as an array, or several items not stored as one,
    // falls back to the device's.
    bool usable = stored.state == Stored::State::Ints && stored.items.size() == device.size() &&
                  stored.array == (device.size() > 1);
    return usable ? stored.items : device;
}

// The shape counts as well as the numbers: for the single item 1, a plain 1 matches but a one-item
// array holding 1 does not, and is written again.
bool holdsExactly(const Stored &stored, const Items &items) {
    return stored.state == Stored::State::Ints && stored.array == (items.size() > 1) &&
           stored.items == items;
}

std::string storedText(const Stored &stored) {
    switch (stored.state) {
        case Stored::State::Missing: return "nothing";
        case Stored::State::Other: return "a value of type " + stored.type;
        case Stored::State::Ints: return itemsText(stored.items);
    }
    return "nothing";
}

// The result points into the caller's vector and is good only as long as that vector is kept
// unchanged.
const Touchpad *firstCarrier(const std::vector<Touchpad> &touchpads, const Row &row) {
    auto found = std::find_if(touchpads.begin(), touchpads.end(),
                              [&](const Touchpad &t) { return carries(t, row); });
    return found == touchpads.end() ? nullptr : &*found;
}

// Every X property the mapping reads.
std::set<std::string> mappedProperties() {
    std::set<std::string> names;
    for (const Row &row : rows()) {
        if (row.kind == Kind::Milliseconds) continue;
        names.insert(row.property);
        if (row.available) names.insert(row.available);
        if (row.fallback) names.insert(row.fallback);
    }
    return names;
}

// The touchpads, one per pointers node: xfsettingsd gives two devices of one
// name the same values.
std::optional<std::vector<Touchpad>> touchpadNodes(XTouchpads &x) {
    static const std::set<std::string> wanted = mappedProperties();
    std::optional<std::vector<Touchpad>> touchpads = x.list(wanted);
    if (!touchpads) return touchpads;
    std::set<std::string> nodes;
    std::erase_if(*touchpads,
                  [&](const Touchpad &t) { return !nodes.insert(nodeName(t.name)).second; });
    return touchpads;
}

}  // namespace

void XfceSettings::beginOperation() {
    inOperation_ = true;
    listed_.reset();
    read_.clear();
}

void XfceSettings::endOperation() {
    inOperation_ = false;
    listed_.reset();
    read_.clear();
}

std::optional<XfconfError> XfceSettings::storedNow(const char *channel, const std::string &path,
                                                   Stored &stored) {
    if (!inOperation_) return xfconf_->get(channel, path, stored);
    auto found = read_.find(channel);
    if (found == read_.end()) {
        Channel read;
        read.error = xfconf_->getAll(channel, read.properties);
        found = read_.emplace(channel, std::move(read)).first;
    }
    stored = Stored{};
    if (found->second.error) return found->second.error;
    auto property = found->second.properties.find(path);
    if (property != found->second.properties.end()) stored = property->second;
    return std::nullopt;
}

std::optional<std::vector<Touchpad>> XfceSettings::touchpadsNow() {
    if (inOperation_ && listed_) return *listed_;
    std::optional<std::vector<Touchpad>> touchpads = touchpadNodes(*x_);
    if (inOperation_) listed_ = touchpads;
    return touchpads;
}

bool XfceSettings::holds(HIDSessionSetting setting) {
    const Row *row = rowFor(setting);
    if (!row) return false;
    if (row->kind == Kind::Milliseconds) return true;
    std::optional<std::vector<Touchpad>> touchpads = touchpadsNow();
    return touchpads && firstCarrier(*touchpads, *row);
}

HIDStatus XfceSettings::apply(const HIDSessionValue *values, size_t count) {
    Operation operation(host_);
    std::optional<std::vector<Touchpad>> touchpads;
    bool listed = false;
    for (size_t i = 0; i < count && !operation.unreachable(); ++i) {
        const HIDSessionValue &value = values[i];
        const Row *row = rowFor(value.setting);
        if (!row) {
            operation.refuse(std::string("nowhere to keep the ") +
                             sdk::settingName(value.setting) + " setting");
            continue;
        }
        if (row->kind == Kind::Milliseconds) {
            applyClickTime(operation, *row, value.seconds);
            continue;
        }
        if (!listed) {
            // The operation's one listing serves the write and the reads
            // after it: xfsettingsd changes the devices' values as xfconf
            // changes, and those reads take xfconf's value where it holds
            // one.
            touchpads = touchpadsNow();
            listed = true;
            if (!touchpads)
                operation.refuse(
                    std::string("the X server's input devices could not be listed") +
                    (x_->lost() ? ": the connection to the X server is lost" : ""));
        }
        if (!touchpads) continue;
        bool any = false;
        for (const Touchpad &touchpad : *touchpads) {
            if (!carries(touchpad, *row)) continue;
            any = true;
            applyToTouchpad(operation, *row, touchpad, value.on);
            if (operation.unreachable()) break;
        }
        if (!any)
            operation.refuse(std::string("no X touchpad has \"") + row->property +
                             "\" for the " + sdk::settingName(row->setting) + " setting");
    }
    // The reads after a write ask xfconf again.
    read_.clear();
    return operation.status();
}

void XfceSettings::applyClickTime(Operation &operation, const Row &row, double seconds) {
    Stored stored;
    if (std::optional<XfconfError> error = storedNow(kXsettingsChannel, row.property, stored)) {
        operation.failed(*error, row, where(kXsettingsChannel, row.property));
        return;
    }
    write(operation, row, kXsettingsChannel, row.property, stored, {xdevices::clickMilliseconds(seconds)});
}

void XfceSettings::applyToTouchpad(Operation &operation, const Row &row, const Touchpad &touchpad,
                                   bool on) {
    std::string path = devicePropertyPath(nodeName(touchpad.name), row.property);
    Stored stored;
    if (std::optional<XfconfError> error = storedNow(kPointersChannel, path, stored)) {
        operation.failed(*error, row, where(kPointersChannel, path));
        return;
    }
    Items items;
    if (!wanted(operation, row, touchpad, path, on,
                current(stored, *touchpad.property(row.property)), items))
        return;
    HIDStatus before = operation.status();
    write(operation, row, kPointersChannel, path, stored, items);
    // The method given back is the session's again: the note has served.
    char note[64];
    if (row.kind == Kind::Method && !on && operation.status() == before &&
        host_.readNote(kNotes, path.c_str(), note, sizeof note) &&
        host_.writeNote(kNotes, path.c_str(), nullptr) != HID_STATUS_SUCCESS)
        operation.refuse("the click or scroll method noted for " + path +
                         " could not be removed");
}

bool XfceSettings::wanted(Operation &operation, const Row &row, const Touchpad &touchpad,
                          const std::string &path, bool on, const Items &current, Items &items) {
    switch (row.kind) {
        case Kind::Switch: items = {on ? 1 : 0}; return true;
        case Kind::Mode:
            items = on ? only(current.size(), row.item) : current;
            if (!on && hasItem(current, row.item)) items.assign(current.size(), 0);
            return true;
        case Kind::Method: break;
        case Kind::Milliseconds: return false;
    }
    if (on) {
        items = only(current.size(), row.item);
        if (hasItem(current, row.item)) return true;
        // The user's own method comes back when the setting is turned off
        // again; without a note it would be lost, so nothing changes.
        if (host_.writeNote(kNotes, path.c_str(), noteText(current).c_str()) !=
            HID_STATUS_SUCCESS) {
            operation.refuse(std::string("the ") + sdk::settingName(row.setting) +
                             " setting was left as it is on " + path +
                             ": the method it replaces could not be noted");
            return false;
        }
        return true;
    }
    items = current;
    if (!hasItem(current, row.item)) return true;
    if (std::optional<Items> earlier = noted(row, touchpad, path)) {
        items = *earlier;
        return true;
    }
    const Items *fallback = row.fallback ? touchpad.property(row.fallback) : nullptr;
    if (fallback && fallback->size() == current.size() && !hasItem(*fallback, row.item))
        items = *fallback;
    else
        items.assign(current.size(), 0);
    return true;
}

// Gives the method kept when the setting was switched on, or nothing if it no longer fits, in
// which case wanted turns to the driver's default.
std::optional<Items> XfceSettings::noted(const Row &row, const Touchpad &touchpad,
                                         const std::string &path) {
    char buffer[64];
    if (!host_.readNote(kNotes, path.c_str(), buffer, sizeof buffer)) return std::nullopt;
    std::optional<Items> items = parseNote(buffer);
    const Items *device = touchpad.property(row.property);
    // A note with another item count does not match the device any more, and one that names this
    // same method would leave the setting on.
    if (!items || items->size() != device->size() || hasItem(*items, row.item)) return std::nullopt;
    // A method the device can no longer do is not given back.
    const Items *available = row.available ? touchpad.property(row.available) : nullptr;
    // Each method set in the note must also be set in the available list. With no such list the
    // loop does not run and the note is accepted.
    for (size_t i = 0; available && i < items->size(); ++i)
        if ((*items)[i] && (available->size() != items->size() || !(*available)[i]))
            return std::nullopt;
    return items;
}

void XfceSettings::write(Operation &operation, const Row &row, const char *channel,
                         const std::string &path, const Stored &stored, const Items &items) {
    if (holdsExactly(stored, items)) return;
    if (std::optional<XfconfError> error = xfconf_->set(channel, path, items)) {
        operation.failed(*error, row, where(channel, path));
        return;
    }
    Stored after;
    if (std::optional<XfconfError> error = xfconf_->get(channel, path, after)) {
        operation.failed(*error, row, where(channel, path));
        return;
    }
    // A later value of the same apply for this property starts from it.
    if (auto read = read_.find(channel); read != read_.end() && !read->second.error)
        read->second.properties[path] = after;
    if (!holdsExactly(after, items))
        operation.refuse(std::string("the ") + sdk::settingName(row.setting) +
                         " setting did not take: " + where(channel, path) + " holds " +
                         storedText(after) + " after " + itemsText(items) + " was written");
}

bool XfceSettings::read(HIDSessionValue &value) {
    const Row *row = rowFor(value.setting);
    if (!row) return false;
    Stored stored;
    if (row->kind == Kind::Milliseconds) {
        if (storedNow(kXsettingsChannel, row->property, stored) ||
            stored.state != Stored::State::Ints || stored.array)
            return false;
        value.seconds = stored.items[0] / 1000.0;
        return true;
    }
    std::optional<std::vector<Touchpad>> touchpads = touchpadsNow();
    const Touchpad *touchpad = touchpads ? firstCarrier(*touchpads, *row) : nullptr;
    if (!touchpad) return false;
    if (storedNow(kPointersChannel, devicePropertyPath(nodeName(touchpad->name), row->property),
                  stored))
        return false;
    Items items = current(stored, *touchpad->property(row->property));
    value.on = row->kind == Kind::Switch ? items[0] != 0 : hasItem(items, row->item);
    return true;
}

PropertyValueRef XfceSettings::describe() {
    PropertyValueRef keys = createMutableDictionary(0);
    if (!keys) return nullptr;
    bool complete = true;
    auto put = [&](const char *channel, const std::string &path) {
        Stored stored;
        std::optional<XfconfError> error = storedNow(channel, path, stored);
        std::string text = error ? "(" + error->text + ")" : storedText(stored);
        if (stored.state == Stored::State::Missing && !error) text = "not set";
        complete = xdevices::putText(keys, where(channel, path), text) && complete;
    };
    std::optional<std::vector<Touchpad>> touchpads = touchpadsNow();
    for (const Touchpad &touchpad : touchpads ? *touchpads : std::vector<Touchpad>{})
        for (const Row &row : rows())
            if (row.kind != Kind::Milliseconds && carries(touchpad, row))
                put(kPointersChannel, devicePropertyPath(nodeName(touchpad.name), row.property));
    for (const Row &row : rows())
        if (row.kind == Kind::Milliseconds) put(kXsettingsChannel, row.property);
    if (!complete) {
        releaseValue(keys);
        return nullptr;
    }
    return keys;
}

HIDStatus XfceSettings::watch(int wakeFd, int (*changed)(void *), void *data) {
    // Any node's mapped properties: a touchpad plugged in while watching is
    // one of them too.
    auto relevant = [](std::string_view channel, std::string_view property) {
        if (channel == kXsettingsChannel)
            return std::any_of(rows().begin(), rows().end(), [&](const Row &row) {
                return row.kind == Kind::Milliseconds && property == row.property;
            });
        constexpr std::string_view kProperties = "/Properties/";
        size_t at = property.find(kProperties);
        if (channel != kPointersChannel || at == std::string_view::npos) return false;
        std::string_view name = property.substr(at + kProperties.size());
        return std::any_of(rows().begin(), rows().end(), [&](const Row &row) {
            return row.kind != Kind::Milliseconds && name == xfconfName(row.property);
        });
    };
    if (xfconf_->watch(relevant, wakeFd, changed, data)) return HID_STATUS_SUCCESS;
    host_.say(host_.context, "the connection to xfconf was lost while watching for changes");
    return HID_STATUS_ERROR;
}

const char *XfceSettings::remark() {
    if (x_->xsettingsOwner() != 0)
        return "xfsettingsd applies these settings to the X devices as xfconf changes; xfconf "
               "keeps them "
               "for the next session";
    return "no settings daemon runs on this X display: xfconf keeps the settings, and xfsettingsd "
           "applies them to the devices when it starts";
}

}  // namespace xfce
