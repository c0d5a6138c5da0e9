// The desktop event-system backend.
//
// It is the local backend's table with the operations that change something
// with a desktop equivalent replaced: each replacement runs the local
// operation first, so that the local state holds exactly what it holds under
// the local backend, and only when that succeeded writes the desktop keys.
// Reading back (the click time above all) is the local state's: the desktop
// keeps the time in whole milliseconds and would not give back what was set.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backends/desktop.h"
#include "backends/guarded.h"
#include "backends/local.h"
#include "backends/local_handles.h"
#include "backends/local_store.h"
#include "values.h"

namespace hidbackend {
namespace {

using namespace desktop;

// The service that drives the trackpad; an event-status connection reaches it too.
constexpr char kTrackpadService[] = "ZuHIDSystem";
constexpr local::Kinds kConnections = local::Kind::EventStatus | local::Kind::ServiceConnection;

// The backend's own notes, kept in the local state under a class that the
// registry does not offer, so that no connection reaches them as driver
// properties: the click method the desktop had before this library turned
// finger clicking on, for turning it off again.
constexpr char kNotesClass[] = "desktop";
constexpr char kClickMethodBefore[] = "click-method before right click";

// What a change of the local state returns when the notes did not change,
// so that the state file is not rewritten for nothing.
constexpr HIDStatus kNotesUnchanged = 1;

const HIDEventSystemBackend &local() { return *localBackend(); }

bool reachesTrackpad(HIDConnection connection) {
    std::string className;
    return local::findHandle(connection, kConnections, &className) && className == kTrackpadService;
}

// Turns the right-click change into the click method to set, given the
// desktop's `current` one: fingers when on, remembering `current` unless it
// is fingers already; when off, what was remembered, else the device's
// default. False when the notes were left as they were.
bool resolveRightClick(const std::string &current, Change &change, local::Properties &notes) {
    bool changed = false;
    if (change.on) {
        if (current != kFingers) {
            notes[kClickMethodBefore] = current;
            changed = true;
        }
        change.nick = kFingers;
    } else {
        auto before = notes.find(kClickMethodBefore);
        change.nick = before != notes.end() && before->is_string() ? before->get<std::string>()
                                                                   : std::string(kDefault);
        changed = notes.erase(kClickMethodBefore) > 0;
    }
    change.kind = Change::Kind::Nick;
    return changed;
}

HIDStatus applyChanges(Session &session, std::vector<Change> changes) {
    auto rightClick = std::find_if(changes.begin(), changes.end(), [](const Change &change) {
        return change.kind == Change::Kind::RightClick;
    });
    if (rightClick == changes.end())
        return changes.empty() ? HID_STATUS_SUCCESS : session.apply(changes);
    HIDStatus status = HID_STATUS_SUCCESS;
    std::optional<std::string> current = session.readString(rightClick->schema, rightClick->key);
    if (current) {
        // Only the notes change under the state's lock: applying calls the
        // desktop settings' change handlers of this process, which may come
        // back into the event system.
        status = local::updateState([&](local::State &state) {
            local::Properties notes = local::Properties::object();
            auto found = state.services.find(kNotesClass);
            if (found != state.services.end() && found->second.is_object()) notes = found->second;
            if (!resolveRightClick(*current, *rightClick, notes)) return kNotesUnchanged;
            if (notes.empty())
                state.services.erase(kNotesClass);
            else
                state.services[kNotesClass] = std::move(notes);
            return HID_STATUS_SUCCESS;
        });
        if (status == kNotesUnchanged) status = HID_STATUS_SUCCESS;
    }
    // Without a click method to read, or when what it replaces cannot be
    // remembered, the click method is left as it is: turning fingers on would
    // lose the user's own method for good.
    if (!current || status != HID_STATUS_SUCCESS) changes.erase(rightClick);
    HIDStatus applied = changes.empty() ? HID_STATUS_SUCCESS : session.apply(changes);
    return status != HID_STATUS_SUCCESS ? status : applied;
}

HIDConnection openEventStatus(void *context) {
    return guarded<HIDConnection>(0, [&] {
        // Checked before anything is opened: without the schemas there is no
        // desktop to reach, and GLib would abort on the first use of one.
        if (!schemasInstalled()) return HIDConnection(0);
        return local().openEventStatus(context);
    });
}

// Each operation holds the session from its local change to its desktop
// change, so that threads of a process leave the local state and the
// desktop agreeing.
void setClickTime(void *context, HIDConnection connection, double seconds) {
    guarded(0, [&] {
        Session session;
        local().setClickTime(context, connection, seconds);
        if (!local::findHandle(connection, kConnections)) return 0;
        std::optional<Change> change = changeForClickTime(seconds);
        if (change) applyChanges(session, {*change});
        return 0;
    });
}

HIDStatus connectionSetProperties(void *context, HIDConnection connection,
                                  PropertyValueRef properties) {
    return guarded(HID_STATUS_ERROR, [&] {
        Session session;
        HIDStatus status = local().connectionSetProperties(context, connection, properties);
        if (status != HID_STATUS_SUCCESS || !reachesTrackpad(connection)) return status;
        std::vector<Change> changes;
        pv::dictEach(properties, [&](PropertyValueRef key, PropertyValueRef value) {
            if (auto change = changeForProperty(pv::stringView(key), value))
                changes.push_back(std::move(*change));
        });
        return applyChanges(session, std::move(changes));
    });
}

HIDStatus connectionSetProperty(void *context, HIDConnection connection, PropertyValueRef key,
                                PropertyValueRef value) {
    return guarded(HID_STATUS_ERROR, [&] {
        Session session;
        HIDStatus status = local().connectionSetProperty(context, connection, key, value);
        if (status != HID_STATUS_SUCCESS || !reachesTrackpad(connection)) return status;
        std::optional<Change> change = changeForProperty(pv::stringView(key), value);
        if (!change) return HID_STATUS_SUCCESS;
        return applyChanges(session, {std::move(*change)});
    });
}

// --- the description of the state ----------------------------------------

// Puts `value` (owned, released here) under `key`; false when either is missing.
bool put(PropertyValueRef dict, std::string_view key, PropertyValueRef value) {
    pv::Ref owned(value);
    pv::Ref name(pv::makeString(key));
    if (!owned || !name) return false;
    pv::dictSet(dict, name.get(), owned.get());
    return pv::dictGet(dict, key) == owned.get();
}

// The desktop keys as they are now, by schema, and the remembered click method.
PropertyValueRef describeDesktop() {
    pv::Ref desktop(pv::makeDictionary(3));
    pv::Ref touchpad(pv::makeDictionary(8));
    pv::Ref mouse(pv::makeDictionary(1));
    if (!desktop || !touchpad || !mouse) return nullptr;
    {
        Session session;
        for (const MappedKey &mapped : mappedKeys()) {
            std::optional<std::string> text = session.describe(mapped.schema, mapped.key);
            PropertyValueRef into =
                mapped.schema == Schema::Touchpad ? touchpad.get() : mouse.get();
            if (text && !put(into, mapped.key, pv::makeString(*text))) return nullptr;
        }
    }
    if (!put(desktop.get(), kTouchpadSchema, touchpad.take()) ||
        !put(desktop.get(), kMouseSchema, mouse.take()))
        return nullptr;
    local::State state;
    if (local::readState(state) == HID_STATUS_SUCCESS) {
        auto notes = state.services.find(kNotesClass);
        if (notes != state.services.end() && notes->second.is_object()) {
            auto before = notes->second.find(kClickMethodBefore);
            if (before != notes->second.end() && before->is_string() &&
                !put(desktop.get(), kClickMethodBefore, pv::makeString(before->get<std::string>())))
                return nullptr;
        }
    }
    return desktop.take();
}

PropertyValueRef copyState(void *context) {
    pv::Ref state(local().copyState(context));
    if (!state) return nullptr;
    return guarded<PropertyValueRef>(nullptr, [&]() -> PropertyValueRef {
        if (!put(state.get(), "backend", pv::makeString("desktop")) ||
            !put(state.get(), "desktop", describeDesktop()))
            return nullptr;
        return state.take();
    });
}

// Parameters, the click space and the registry have no desktop equivalent:
// those operations are the local backend's own.
HIDEventSystemBackend makeTable() {
    HIDEventSystemBackend table = local();
    table.openEventStatus = openEventStatus;
    table.setClickTime = setClickTime;
    table.connectionSetProperties = connectionSetProperties;
    table.connectionSetProperty = connectionSetProperty;
    table.copyState = copyState;
    return table;
}

}  // namespace

const HIDEventSystemBackend *desktopBackend() {
    static const HIDEventSystemBackend table = makeTable();
    return &table;
}

}  // namespace hidbackend
