// SPDX-License-Identifier: MIT
// The saved settings' operations: what the session backends saved, set
// again through whatever backend is current, and the watch that tells when
// the session may have lost it.
#include <hidprefs/platform/saved_settings.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "backends/backends.h"
#include "guarded.h"
#include "backends/saved_store.h"
#include "backends/session.h"
#include "values.h"

namespace {

using sdk::guarded;
namespace saved = hidbackend::saved;

// This name serves twice: openTrackpad matches the registry by it, and apply looks it up under
// "services" in the session's description, so both must know the service by the same name.
constexpr char kTrackpadService[] = "ZuHIDSystem";
// The connection type a caller of the registry opens the service with.
constexpr uint32_t kConnectionType = 1;

// A connection of its own to the trackpad's service, through the registry
// as any caller reaches it; 0 when there is none.
HIDConnection openTrackpad() {
    HIDConnection registry = 0, iterator = 0, connection = 0;
    if (getMasterPort(hidBootstrapPort(), &registry) != HID_STATUS_SUCCESS) return 0;
    if (getMatchingServices(registry, serviceMatching(kTrackpadService), &iterator) !=
        HID_STATUS_SUCCESS)
        return 0;
    // Only the first match is used. The iterator is released before the test so that both outcomes
    // let go of it.
    HIDConnection service = iteratorNext(iterator);
    objectRelease(iterator);
    if (service == 0) return 0;
    HIDStatus status = serviceOpen(service, hidTaskSelf(), kConnectionType, &connection);
    objectRelease(service);
    return status == HID_STATUS_SUCCESS ? connection : 0;
}

// The click time the description `state` gives (decimal text); 0 when none.
double describedClickTime(PropertyValueRef state) {
    // The view is copied because strtod needs a terminating NUL, which a view does not promise.
    std::string text(pv::stringView(pv::dictGet(state, "clickTime")));
    return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

// Works in two steps: it first gathers what is to be sent, then opens a connection only if
// something is. With A=1, B=2 and click time 0.5 saved, and a session showing A=1, B=3 and 0.5,
// `onlyDiffering` sends B alone and `*applied` becomes 1. The early returns leave `*applied`
// untouched, so the caller must set it beforehand.
HIDStatus apply(bool onlyDiffering, uint32_t *applied) {
    saved::Saved kept;
    if (saved::readSaved(kept) != HID_STATUS_SUCCESS) return HID_STATUS_ERROR;
    if (kept.empty()) return HID_STATUS_SUCCESS;
    // A state that can't be had is an error; it is not taken to mean that everything differs.
    pv::Ref state(onlyDiffering ? hidEventSystemCopyState() : nullptr);
    if (onlyDiffering && !state) return HID_STATUS_ERROR;
    PropertyValueRef now = pv::dictGet(pv::dictGet(state.get(), "services"), kTrackpadService);

    pv::Ref properties(pv::makeDictionary(kept.properties.size()));
    if (!properties) return HID_STATUS_ERROR;
    uint32_t count = 0;
    for (const auto &[name, value] : kept.properties.items()) {
        int32_t number = value.get<int32_t>(), held = 0;
        // `held` starts at 0, so the result of numberValue must be tested too: otherwise a value
        // that could not be read would pass for a saved 0 and be skipped.
        if (onlyDiffering && pv::numberValue(pv::dictGet(now, name), &held) && held == number)
            continue;
        pv::Ref key(pv::makeString(name));
        pv::Ref wanted(pv::makeNumber(number));
        // Nothing has been sent yet, so giving up here leaves the session as it was.
        if (!key || !wanted) return HID_STATUS_ERROR;
        pv::dictSet(properties.get(), key.get(), wanted.get());
        ++count;
    }
    // The comparison is exact, and a description without a time counts as 0.0, so a saved 0.5 is
    // then sent. `sendTime` also implies that `kept.clickTime` holds a value, which the
    // dereferences below rely on.
    bool sendTime = kept.clickTime && (!onlyDiffering ||
                                       describedClickTime(state.get()) != *kept.clickTime);
    if (count == 0 && !sendTime) return HID_STATUS_SUCCESS;

    HIDConnection connection = openTrackpad();
    if (connection == 0) return HID_STATUS_ERROR;
    HIDStatus status = HID_STATUS_SUCCESS;
    if (count > 0) status = connectionSetProperties(connection, properties.get());
    // The time is sent even when the properties failed. It is read back to judge whether it took
    // hold, and an earlier error status is kept.
    if (sendTime) {
        setClickTime(connection, *kept.clickTime);
        if (clickTime(connection) != *kept.clickTime && status == HID_STATUS_SUCCESS)
            status = HID_STATUS_ERROR;
        ++count;
    }
    serviceClose(connection);
    // Set on failure too: the count is of settings sent, not of those that took hold.
    if (applied) *applied = count;
    return status;
}

}  // namespace

PropertyValueRef hidSavedSettingsCopyPath(void) {
    return guarded<PropertyValueRef>(nullptr, []() -> PropertyValueRef {
        std::string path = saved::savedPath();
        return path.empty() ? nullptr : pv::makeString(path);
    });
}

PropertyValueRef hidSavedSettingsCopy(void) {
    return guarded<PropertyValueRef>(nullptr, []() -> PropertyValueRef {
        saved::Saved kept;
        if (saved::readSaved(kept) != HID_STATUS_SUCCESS) return nullptr;
        // When nothing is saved the result is an empty dictionary, which keeps that case apart
        // from the null of a failed read.
        pv::Ref copy(pv::makeDictionary(2));
        if (!copy) return nullptr;
        if (!kept.properties.empty()) {
            pv::Ref properties(pv::makeDictionary(kept.properties.size()));
            pv::Ref name(pv::makeString("properties"));
            if (!properties || !name) return nullptr;
            for (const auto &[key, value] : kept.properties.items()) {
                pv::Ref k(pv::makeString(key));
                pv::Ref v(pv::makeNumber(value.get<int32_t>()));
                if (!k || !v) return nullptr;
                pv::dictSet(properties.get(), k.get(), v.get());
            }
            pv::dictSet(copy.get(), name.get(), properties.get());
        }
        // A double's shortest form takes at most 24 characters, so the buffer has room for it and
        // the NUL.
        if (kept.clickTime) {
            // The shortest text that reads back as the same time.
            char text[32];
            *std::to_chars(text, text + sizeof text - 1, *kept.clickTime).ptr = '\0';
            pv::Ref name(pv::makeString("clickTime"));
            pv::Ref value(pv::makeString(text));
            if (!name || !value) return nullptr;
            pv::dictSet(copy.get(), name.get(), value.get());
        }
        return copy.take();
    });
}

bool hidSavedSettingsNeedFollowing(void) {
    return guarded(false, [] {
        // An installed table answers false here and HID_STATUS_UNSUPPORTED in
        // hidSavedSettingsFollow; the two tests must stay in step.
        if (hidbackend::tableInstalled()) return false;
        const HIDEventSystemBackend *table = hidbackend::currentBackend();
        return table != nullptr && hidbackend::sessionKeepsNothing(*table);
    });
}

HIDStatus hidSavedSettingsApply(bool onlyDiffering, uint32_t *applied) {
    // Cleared first because apply writes the count only after sending.
    if (applied) *applied = 0;
    return guarded(HID_STATUS_ERROR, [&] { return apply(onlyDiffering, applied); });
}

HIDStatus hidSavedSettingsFollow(int wakeFd, int goneSeconds,
                                 int (*lost)(HIDSessionLoss what, void *data), void *data) {
    if (!lost) return HID_STATUS_BAD_ARGUMENT;
    return guarded(HID_STATUS_ERROR, [&] {
        if (hidbackend::tableInstalled()) return HID_STATUS_UNSUPPORTED;
        const HIDEventSystemBackend *table = hidbackend::currentBackend();
        if (!table) return HID_STATUS_ERROR;
        return hidbackend::sessionWatchLoss(*table, wakeFd, goneSeconds, lost, data);
    });
}
