// SPDX-License-Identifier: MIT
// Which built-in backend serves the event system, by HIDPREFS_EVENT_SYSTEM,
// read at each call so that a process can switch before its first call:
// unset, empty or "auto" takes the running session's backend, else the local
// one; "local" or a session's name take that one outright.
//
// A session that cannot be reached is said once, with why, and leaves the
// event system unavailable, under `auto` as when it is named: the desktop
// on the screen is that session's, and a setting kept anywhere else would
// reach nothing the user sees. A desktop that hidprefs does not serve leaves
// the local backend serving, and the state description names that desktop,
// so that a caller can say the settings are kept by hidprefs alone.
#include <string>
#include <string_view>

#include "backends/backends.h"
#include "guarded.h"
#include "backends/local.h"
#include "backends/session.h"
#include "backends/session_names.h"
#include "durable/say.h"
#include "values.h"

namespace hidbackend {
namespace {

// The desktop `auto` found named in XDG_CURRENT_DESKTOP but serves none of,
// or nothing.
std::string unservedDesktop(const BackendChoice &choice) {
    if (!choice.automatic || choice.kind != BackendChoice::Kind::Local || !choice.variable ||
        std::string_view(choice.variable) != "XDG_CURRENT_DESKTOP")
        return {};
    return choice.value;
}

// The local backend's description with the reason it serves.
PropertyValueRef copyLocalState(void *context) {
    pv::Ref state(localBackend()->copyState(context));
    if (!state) return nullptr;
    return sdk::guarded<PropertyValueRef>(nullptr, [&]() -> PropertyValueRef {
        BackendChoice choice = chooseBackend();
        auto put = [&](const char *name, const std::string &text) {
            pv::Ref key(pv::makeString(name));
            pv::Ref value(pv::makeString(text));
            if (!key || !value) return false;
            pv::dictSet(state.get(), key.get(), value.get());
            return true;
        };
        if (!put("backendReason", choiceReason(choice))) return nullptr;
        std::string desktop = unservedDesktop(choice);
        if (!desktop.empty() && !put("unservedDesktop", desktop)) return nullptr;
        return state.take();
    });
}

const HIDEventSystemBackend *localServing() {
    static const HIDEventSystemBackend table = [] {
        HIDEventSystemBackend copy = *localBackend();
        copy.copyState = copyLocalState;
        return copy;
    }();
    return &table;
}

}  // namespace

const HIDEventSystemBackend *builtinBackend() {
    BackendChoice choice = chooseBackend();
    switch (choice.kind) {
    case BackendChoice::Kind::Unknown: return nullptr;
    case BackendChoice::Kind::Local: return localServing();
    case BackendChoice::Kind::Session: break;
    }
    std::string why;
    if (const HIDEventSystemBackend *session = sessionBackend(*choice.session, &why))
        return session;
    sdk::guarded(0, [&] {
        durable::sayOnce(std::string("the ") + choice.session->name +
                         " session cannot be reached: " + why +
                         "; its settings are refused (HIDPREFS_EVENT_SYSTEM=local keeps them in "
                         "hidprefs alone)");
        return 0;
    });
    return nullptr;
}

}  // namespace hidbackend
