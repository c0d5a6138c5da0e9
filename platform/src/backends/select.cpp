// Which built-in backend serves the event system, by HIDPREFS_EVENT_SYSTEM,
// read at each call so that a process can switch before its first call:
// unset, empty or "auto" takes the running session's backend, else the local
// one; "local" or a session's name take that one outright.
//
// A session that cannot be reached is said once. Under `auto` the local
// backend then serves, so that the settings are kept all the same; a session
// named outright leaves the event system unavailable instead, because the
// caller asked for that session and nothing else would do what was asked.
#include <string>

#include "backends/backends.h"
#include "backends/guarded.h"
#include "backends/local.h"
#include "backends/session.h"
#include "backends/session_host.h"
#include "backends/session_names.h"
#include "values.h"

namespace hidbackend {
namespace {

// The reason the local backend serves under the current choice.
std::string localReason(const BackendChoice &choice) {
    std::string reason = choiceReason(choice);
    if (choice.kind != BackendChoice::Kind::Session) return reason;
    std::string why;
    sessionBackend(*choice.session, &why);
    return reason + ", but the " + choice.session->name + " session cannot be reached: " + why +
           "; the settings stay in the local state";
}

// The local backend's description with the reason it serves.
PropertyValueRef copyLocalState(void *context) {
    pv::Ref state(localBackend()->copyState(context));
    if (!state) return nullptr;
    return guarded<PropertyValueRef>(nullptr, [&]() -> PropertyValueRef {
        pv::Ref key(pv::makeString("backendReason"));
        pv::Ref reason(pv::makeString(localReason(chooseBackend())));
        if (!key || !reason) return nullptr;
        pv::dictSet(state.get(), key.get(), reason.get());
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
    guarded(0, [&] {
        sayOnce(std::string("hidprefs: the ") + choice.session->name + " session cannot be reached: " +
                why +
                (choice.automatic ? "; its settings stay in the local state only"
                                  : "; the event system is unavailable"));
        return 0;
    });
    return choice.automatic ? localServing() : nullptr;
}

}  // namespace hidbackend
