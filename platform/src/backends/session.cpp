// SPDX-License-Identifier: MIT
// The generic session backend table.
//
// A slot per session holds its module and the module's context for the life
// of the process. Each operation holds the slot's recursive lock from its
// local change to the session's, so that the threads of a process leave both
// agreeing and the module is never called twice at once; the same thread may
// come back in from a change handler the module runs while it writes.
#include "backends/session.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "guarded.h"
#include "backends/local.h"
#include "backends/local_handles.h"
#include "backends/event_watch.h"
#include "backends/local_store.h"
#include "backends/local_watch.h"
#include "backends/saved_store.h"
#include "backends/session_host.h"
#include "backends/session_loader.h"
#include "backends/session_settings.h"
#include "durable/say.h"
#include "values.h"

namespace hidbackend {
namespace {

// The service that drives the trackpad; an event-status connection reaches it too.
constexpr char kTrackpadService[] = "ZuHIDSystem";
constexpr local::Kinds kConnections = local::Kind::EventStatus | local::Kind::ServiceConnection;
constexpr char kKeptLocally[] = "kept by hidprefs only";

struct Slot {
    const SessionName *name = nullptr;
    std::mutex openMutex;
    bool tried = false;
    const HIDSessionModule *module = nullptr;
    void *context = nullptr;
    std::string why;
    // What the module's lines go under, and the host table it was opened with.
    std::string labelPrefix;
    HIDSessionHost host{};
    std::recursive_mutex callMutex;
    HIDEventSystemBackend table{};
};

const HIDEventSystemBackend &local() { return *localBackend(); }

Slot &slotOf(void *context) { return *static_cast<Slot *>(context); }

bool reachesTrackpad(HIDConnection connection) {
    std::string className;
    return local::findHandle(connection, kConnections, &className) && className == kTrackpadService;
}

// One operation of the event system, as the module is told: its reads
// between begin and end may share one look at the session.
class Operation {
public:
    explicit Operation(Slot &slot) : slot_(slot) {
        if (slot_.module->begin) slot_.module->begin(slot_.context);
    }
    ~Operation() {
        if (slot_.module->end) slot_.module->end(slot_.context);
    }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

private:
    Slot &slot_;
};

bool holds(Slot &slot, HIDSessionSetting setting) {
    return slot.module->holds(slot.context, setting);
}

// Whether the session forgets what is set when it restarts or a device
// comes: its module can then tell when that may have happened.
bool keepsNothing(const Slot &slot) {
    return slot.module->size >= sizeof(HIDSessionModule) && slot.module->watchLoss != nullptr;
}

// Whether what is set for `setting` must also be saved: the session keeps it
// nowhere beyond its own run, or nowhere at all.
bool saves(Slot &slot, HIDSessionSetting setting) {
    return keepsNothing(slot) || !holds(slot, setting);
}

std::optional<HIDSessionValue> readSession(Slot &slot, HIDSessionSetting setting) {
    HIDSessionValue value{};
    value.setting = setting;
    if (!holds(slot, setting) || !slot.module->read(slot.context, &value)) return std::nullopt;
    return value;
}

// Adds `value` to `values`, in place of an earlier one for the same setting:
// the last of a set decides, as in the local state.
void collect(std::vector<HIDSessionValue> &values, const HIDSessionValue &value) {
    for (HIDSessionValue &earlier : values) {
        if (earlier.setting == value.setting) {
            earlier = value;
            return;
        }
    }
    values.push_back(value);
}

// The setting a driver property becomes, when the session holds it and the
// value says on or off.
std::optional<HIDSessionValue> valueOfProperty(Slot &slot, PropertyValueRef key,
                                               PropertyValueRef value) {
    std::optional<HIDSessionSetting> setting = session::settingOfProperty(pv::stringView(key));
    int32_t number = 0;
    if (!setting || !pv::numberValue(value, &number) || !holds(slot, *setting))
        return std::nullopt;
    return session::switchValue(*setting, number);
}

HIDStatus applyValues(Slot &slot, const std::vector<HIDSessionValue> &values) {
    if (values.empty()) return HID_STATUS_SUCCESS;
    return slot.module->apply(slot.context, values.data(), values.size());
}

// The local state as it was before a set that a session may refuse; nothing
// when it cannot be read (the set then fails in the local backend too).
std::shared_ptr<const local::State> stateBefore() {
    std::shared_ptr<const local::State> state;
    if (local::readState(state) != HID_STATUS_SUCCESS) return nullptr;
    return state;
}

// Puts the properties `keys` of the service `className` back as `before`
// held them, after the session refused them: what the session refused must
// not read back as held where the session cannot tell what it holds.
void putBack(const local::State &before, const std::string &className,
             const std::vector<std::string> &keys) {
    local::updateState([&](local::State &state) {
        auto was = before.services.find(className);
        local::Properties &now = state.services[className];
        if (!now.is_object()) now = local::Properties::object();
        for (const std::string &key : keys) {
            if (was != before.services.end() && was->second.is_object() &&
                was->second.contains(key))
                now[key] = was->second[key];
            else
                now.erase(key);
        }
        if (now.empty()) state.services.erase(className);
        return HID_STATUS_SUCCESS;
    });
}

void putBackClickTime(const local::State &before) {
    local::updateState([&](local::State &state) {
        state.clickTimeBits = before.clickTimeBits;
        return HID_STATUS_SUCCESS;
    });
}

// The shortest decimal text that reads back as `value`.
std::string decimal(double value) {
    char text[64];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// --- the operations ----------------------------------------------------------

void setClickTime(void *context, HIDConnection connection, double seconds) {
    Slot &slot = slotOf(context);
    sdk::guarded(0, [&] {
        std::lock_guard lock(slot.callMutex);
        Operation operation(slot);
        bool handed = local::findHandle(connection, kConnections) &&
                      holds(slot, HIDSessionClickTime) && session::meaningfulClickTime(seconds);
        std::shared_ptr<const local::State> before = handed ? stateBefore() : nullptr;
        local().setClickTime(local().context, connection, seconds);
        if (!local::findHandle(connection, kConnections)) return 0;
        if (!holds(slot, HIDSessionClickTime)) {
            saved::keepClickTime(seconds);
            return 0;
        }
        if (!session::meaningfulClickTime(seconds)) {
            durable::sayOnce(
                "a double-click time of " + decimal(seconds) + " s leaves the " + slot.name->name +
                " session's double-click time alone (it must be above 0 s and at most 10 s); "
                "the time is kept by hidprefs only");
            return 0;
        }
        HIDSessionValue value{};
        value.setting = HIDSessionClickTime;
        value.seconds = seconds;
        if (applyValues(slot, {value}) != HID_STATUS_SUCCESS) {
            if (before) putBackClickTime(*before);
        } else if (keepsNothing(slot)) {
            saved::keepClickTime(seconds);
        }
        return 0;
    });
}

double clickTime(void *context, HIDConnection connection) {
    Slot &slot = slotOf(context);
    return sdk::guarded(0.0, [&] {
        std::lock_guard lock(slot.callMutex);
        Operation operation(slot);
        double kept = local().clickTime(local().context, connection);
        if (!local::findHandle(connection, kConnections)) return kept;
        std::optional<HIDSessionValue> held = readSession(slot, HIDSessionClickTime);
        return held ? session::answerForClickTime(held->seconds, kept) : kept;
    });
}

// Hands the session the settings `properties` (the keys of a driver-property
// set on a connection to the trackpad) becomes, after the local backend took
// them; a refusal puts the local state of those keys back as it was.
template <typename Each, typename SetLocally>
HIDStatus setHeld(Slot &slot, HIDConnection connection, Each &&eachProperty,
                  SetLocally &&setLocally) {
    std::string className;
    bool trackpad = reachesTrackpad(connection) &&
                    local::findHandle(connection, kConnections, &className);
    std::vector<HIDSessionValue> values;
    std::vector<std::string> keys;
    // The settings to save, those the session holds apart: they are saved
    // only once the session took them.
    std::vector<std::pair<std::string, int32_t>> unheld, heldToSave;
    auto visit = [&](PropertyValueRef key, PropertyValueRef value) {
        std::optional<HIDSessionSetting> setting = session::settingOfProperty(pv::stringView(key));
        int32_t number = 0;
        if (setting && pv::numberValue(value, &number) && saves(slot, *setting))
            (holds(slot, *setting) ? heldToSave : unheld)
                .emplace_back(std::string(pv::stringView(key)), number);
        if (auto held = valueOfProperty(slot, key, value)) {
            collect(values, *held);
            keys.emplace_back(pv::stringView(key));
        }
    };
    if (trackpad) eachProperty(visit);
    std::shared_ptr<const local::State> before = values.empty() ? nullptr : stateBefore();
    HIDStatus status = setLocally();
    if (status != HID_STATUS_SUCCESS || !trackpad) return status;
    status = applyValues(slot, values);
    if (status != HID_STATUS_SUCCESS && before) putBack(*before, className, keys);
    if (status == HID_STATUS_SUCCESS)
        unheld.insert(unheld.end(), heldToSave.begin(), heldToSave.end());
    saved::keepProperties(unheld);
    return status;
}

HIDStatus connectionSetProperties(void *context, HIDConnection connection,
                                  PropertyValueRef properties) {
    Slot &slot = slotOf(context);
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        std::lock_guard lock(slot.callMutex);
        Operation operation(slot);
        auto each = [&](auto &visit) {
            pv::dictEach(properties, [&](PropertyValueRef key, PropertyValueRef value) {
                visit(key, value);
            });
        };
        return setHeld(slot, connection, each, [&] {
            return local().connectionSetProperties(local().context, connection, properties);
        });
    });
}

HIDStatus connectionSetProperty(void *context, HIDConnection connection, PropertyValueRef key,
                                PropertyValueRef value) {
    Slot &slot = slotOf(context);
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        std::lock_guard lock(slot.callMutex);
        Operation operation(slot);
        return setHeld(
            slot, connection, [&](auto &visit) { visit(key, value); },
            [&] { return local().connectionSetProperty(local().context, connection, key, value); });
    });
}

// --- the description of the state ---------------------------------------------

// Puts `value` (owned, released here) under `key`, replacing what was there;
// false when either is missing.
bool put(PropertyValueRef dict, std::string_view key, PropertyValueRef value) {
    pv::Ref owned(value);
    pv::Ref name(pv::makeString(key));
    if (!owned || !name) return false;
    pv::dictSet(dict, name.get(), owned.get());
    return pv::dictGet(dict, key) == owned.get();
}

// The trackpad's driver properties as the session holds them now: every
// property of each setting the session holds and answers, whether or not
// hidprefs ever set it, so that a desktop's own value (two-finger scrolling
// on by default, say) reads as it is rather than as the local state's 0. The
// local state's number stays where it agrees with the session, and what the
// session cannot tell stays as the local state has it.
bool describeHeldProperties(Slot &slot, PropertyValueRef state) {
    PropertyValueRef properties = pv::dictGet(pv::dictGet(state, "services"), kTrackpadService);
    if (pv::kindOf(properties) != PropertyKindDictionary) return true;
    for (int i = 0; i < HIDSessionSettingCount; ++i) {
        auto setting = static_cast<HIDSessionSetting>(i);
        std::vector<const char *> names = session::propertiesOf(setting);
        if (names.empty()) continue;
        std::optional<HIDSessionValue> held = readSession(slot, setting);
        if (!held) continue;
        for (const char *name : names) {
            int32_t number = 0;
            std::optional<int32_t> kept;
            if (pv::numberValue(pv::dictGet(properties, name), &number)) kept = number;
            if (!put(properties, name, pv::makeNumber(session::answerForSwitch(held->on, kept))))
                return false;
        }
    }
    return true;
}

// What the session has no key for, by the event system's own names: the
// settings it does not hold, the trackpad's other driver properties in the
// local state (the typing filter's tuning, say), the click space and the
// parameters.
PropertyValueRef keptLocally(Slot &slot, PropertyValueRef state) {
    pv::Ref kept(pv::makeDictionary(HIDSessionSettingCount + 2));
    if (!kept) return nullptr;
    std::vector<std::string> unmapped;
    pv::dictEach(pv::dictGet(pv::dictGet(state, "services"), kTrackpadService),
                 [&](PropertyValueRef key, PropertyValueRef) {
                     if (!session::settingOfProperty(pv::stringView(key)))
                         unmapped.emplace_back(pv::stringView(key));
                 });
    for (const std::string &name : unmapped)
        if (!put(kept.get(), name, pv::makeString(kKeptLocally))) return nullptr;
    for (int i = 0; i < HIDSessionSettingCount; ++i) {
        auto setting = static_cast<HIDSessionSetting>(i);
        if (holds(slot, setting)) continue;
        if (setting == HIDSessionClickTime &&
            !put(kept.get(), "clickTime", pv::makeString(kKeptLocally)))
            return nullptr;
        for (const char *name : session::propertiesOf(setting))
            if (!put(kept.get(), name, pv::makeString(kKeptLocally))) return nullptr;
    }
    // No session has a key for the click space or the parameters (the
    // button mode, the enclosure lock, the key switch).
    for (const char *name : {"clickSpace", "parameters"})
        if (!put(kept.get(), name, pv::makeString(kKeptLocally))) return nullptr;
    return kept.take();
}

PropertyValueRef copyState(void *context) {
    Slot &slot = slotOf(context);
    return sdk::guarded<PropertyValueRef>(nullptr, [&]() -> PropertyValueRef {
        std::lock_guard lock(slot.callMutex);
        Operation operation(slot);
        pv::Ref state(local().copyState(local().context));
        if (!state) return nullptr;
        if (!put(state.get(), "backend", pv::makeString(slot.name->name)) ||
            !put(state.get(), "backendReason", pv::makeString(choiceReason(chooseBackend()))) ||
            !describeHeldProperties(slot, state.get()) ||
            !put(state.get(), "keptLocally", keptLocally(slot, state.get())))
            return nullptr;
        if (std::optional<HIDSessionValue> held = readSession(slot, HIDSessionClickTime)) {
            double kept = 0.0;
            std::string text(pv::stringView(pv::dictGet(state.get(), "clickTime")));
            if (std::sscanf(text.c_str(), "%lf", &kept) != 1) kept = 0.0;
            if (!put(state.get(), "clickTime",
                     pv::makeString(decimal(session::answerForClickTime(held->seconds, kept)))))
                return nullptr;
        }
        if (slot.module->describe) {
            PropertyValueRef described = slot.module->describe(slot.context);
            if (described && !put(state.get(), "session", described)) return nullptr;
        }
        std::string savedFile = saved::savedPath();
        if (!savedFile.empty() && !put(state.get(), "savedSettings", pv::makeString(savedFile)))
            return nullptr;
        if (slot.module->remark) {
            const char *remark = slot.module->remark(slot.context);
            if (remark && !put(state.get(), "remark", pv::makeString(remark))) return nullptr;
        }
        return state.take();
    });
}

// --- watching ----------------------------------------------------------------

// The module's watch runs on a thread of the watch's, without the slot's
// lock: it blocks for as long as the caller watches, while other threads go
// on calling the event system (the module's watch uses connections of its
// own). The caller's handler runs on the caller's thread and may call the
// event system again.
HIDStatus watchSource(Slot &slot, WatchSource *source) {
    if (!slot.module->watch) return HID_STATUS_UNSUPPORTED;
    *source = WatchSource{slot.module->watch, slot.context};
    return HID_STATUS_SUCCESS;
}

HIDStatus watch(void *context, int (*changed)(void *data), void *data) {
    WatchSource source;
    HIDStatus status = watchSource(slotOf(context), &source);
    if (status != HID_STATUS_SUCCESS) return status;
    return watchBlocking(source, changed, data);
}

// Parameters, the click space and the registry are the local backend's own.
HIDEventSystemBackend makeTable(Slot &slot) {
    HIDEventSystemBackend table = local();
    table.context = &slot;
    table.setClickTime = setClickTime;
    table.clickTime = clickTime;
    table.connectionSetProperties = connectionSetProperties;
    table.connectionSetProperty = connectionSetProperty;
    table.copyState = copyState;
    table.watch = watch;
    return table;
}

bool serves(const HIDSessionModule &module, const char *session) {
    for (const char *const *name = module.sessions; *name; ++name)
        if (std::string_view(*name) == session) return true;
    return false;
}

// Opens the slot's module for its session, once.
void open(Slot &slot) {
    std::string why;
    const HIDSessionModule *module = loadSessionModule(slot.name->module, &why);
    if (!module) {
        slot.why = why;
        return;
    }
    if (!serves(*module, slot.name->name)) {
        slot.why = std::string("its module ") + slot.name->module + " does not serve it";
        return;
    }
    slot.labelPrefix = labelPrefix(*module);
    slot.host = sessionHost(&slot.labelPrefix);
    char reason[512] = "";
    void *context = module->open(slot.name->name, &slot.host, reason, sizeof reason);
    if (!context) {
        slot.why = *reason ? reason : "its module could not open it";
        return;
    }
    slot.module = module;
    slot.context = context;
    slot.table = makeTable(slot);
}

}  // namespace

bool sessionKeepsNothing(const HIDEventSystemBackend &table) {
    return table.watch == watch && keepsNothing(slotOf(table.context));
}

HIDStatus sessionWatchLoss(const HIDEventSystemBackend &table, int wakeFd, int goneSeconds,
                           int (*lost)(HIDSessionLoss what, void *data), void *data) {
    if (!sessionKeepsNothing(table)) return HID_STATUS_UNSUPPORTED;
    // Without the slot's lock, as the watch: it blocks while other threads,
    // and lost() itself, go on calling the event system.
    Slot &slot = slotOf(table.context);
    return slot.module->watchLoss(slot.context, wakeFd, goneSeconds, lost, data);
}

HIDStatus sessionWatchSource(const HIDEventSystemBackend &table, WatchSource *source) {
    if (table.watch != watch) return HID_STATUS_UNSUPPORTED;
    return watchSource(slotOf(table.context), source);
}

const HIDEventSystemBackend *sessionBackend(const SessionName &session, std::string *why) {
    // Kept for the life of the process, as the modules are: a thread that
    // has just taken a table may still be calling through it.
    // Never destroyed, so that a thread still running while the process
    // exits finds them as they were.
    static std::mutex slotsMutex;
    static auto *slots = new std::map<std::string, std::unique_ptr<Slot>>;
    Slot *slot;
    {
        std::lock_guard lock(slotsMutex);
        std::unique_ptr<Slot> &entry = (*slots)[session.name];
        if (!entry) {
            entry = std::make_unique<Slot>();
            entry->name = &session;
        }
        slot = entry.get();
    }
    std::lock_guard lock(slot->openMutex);
    if (!slot->tried) {
        slot->tried = true;
        sdk::guarded(0, [&] {
            open(*slot);
            return 0;
        });
    }
    if (!slot->module) {
        if (why) *why = slot->why.empty() ? "it could not be opened" : slot->why;
        return nullptr;
    }
    return &slot->table;
}

}  // namespace hidbackend
