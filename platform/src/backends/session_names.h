/* SPDX-License-Identifier: MIT */
// Which backend HIDPREFS_EVENT_SYSTEM names, and which session `auto` finds
// in the environment: the names the event system answers to and the module
// file that serves each session.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_NAMES_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_NAMES_H

#include <string>

#include "backends/session_table.h"

namespace hidbackend {

struct BackendChoice {
    enum class Kind {
        Local,    // the local backend
        Session,  // `session`
        Unknown,  // HIDPREFS_EVENT_SYSTEM names nothing we know
    };
    Kind kind = Kind::Local;
    const SessionName *session = nullptr;
    // Chosen by `auto` (HIDPREFS_EVENT_SYSTEM unset, empty or "auto"): a
    // desktop it names but no backend serves is then said in the state.
    bool automatic = true;
    // The variable that decided and its value (nullptr: none did); they
    // point into the environment, so that choosing costs no allocation.
    const char *variable = nullptr;
    const char *value = nullptr;
};

// Why, for describing the state: "auto: XDG_CURRENT_DESKTOP=GNOME",
// "HIDPREFS_EVENT_SYSTEM=mate", "auto: no session found".
std::string choiceReason(const BackendChoice &choice);

// The backend the environment names now; read at each call.
BackendChoice chooseBackend();

// The session `name` is, by its name or another it answers to ("desktop"
// is gnome's older name), or nullptr.
const SessionName *sessionNamed(const std::string &name);

}  // namespace hidbackend

#endif
