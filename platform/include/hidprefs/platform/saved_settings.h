/* SPDX-License-Identifier: MIT */
/*
 * The saved settings: what was set for a session that keeps nothing across
 * its own restart (sway's runtime commands, the properties of X devices), or
 * that has no place for a setting, kept in the user's configuration folder
 * so that it can be put into the session again.
 *
 * The session backends save as they set: each trackpad setting and the
 * double-click time that reaches such a session is written to
 * ${XDG_CONFIG_HOME:-$HOME/.config}/hidprefs/.saved-settings.json (a name no
 * host folder of the preference store can have), through the same trusted
 * folders and atomic replace as the preference records. The local backend
 * saves nothing: it is no session.
 */
#ifndef HIDPREFS_PLATFORM_SAVED_SETTINGS_H
#define HIDPREFS_PLATFORM_SAVED_SETTINGS_H

#include <stdbool.h>
#include <stdint.h>

#include <hidprefs/platform/event_system.h>

HIDPREFS_PLATFORM_BEGIN_DECLS

/* The saved settings' file path as a new string owned by the caller; NULL
 * when no configuration folder can be named (no home folder). */
HIDPREFS_PLATFORM_API PropertyValueRef hidSavedSettingsCopyPath(void);

/* What is saved, as a new dictionary owned by the caller: "properties"
 * (dictionary of driver property -> number) and, when saved, "clickTime"
 * (string, decimal seconds). NULL when the file cannot be read; an empty
 * dictionary when nothing is saved. */
HIDPREFS_PLATFORM_API PropertyValueRef hidSavedSettingsCopy(void);

/* Whether the running session keeps what is set only while it runs (sway,
 * plain X11), so that the saved settings must be put into it again when it
 * may have lost them. False for the local backend, an installed table and
 * the desktops that keep their settings themselves. */
HIDPREFS_PLATFORM_API bool hidSavedSettingsNeedFollowing(void);

/* Sets every saved setting again through the current backend: the driver
 * properties as one set on the trackpad, then the click time. With
 * `onlyDiffering`, only those the event system does not hold now. *applied
 * (when given) receives how many were sent. HID_STATUS_SUCCESS when each
 * took, or nothing is saved; the set's status otherwise. */
HIDPREFS_PLATFORM_API HIDStatus hidSavedSettingsApply(bool onlyDiffering, uint32_t *applied);

/* What hidSavedSettingsFollow() tells its caller. */
typedef enum HIDSessionLoss {
    /* The watch is in place, once, before anything else is told: set the
     * settings now, and nothing that happens from here on goes untold. */
    HIDSessionLossWatching = 3,
    HIDSessionLossDevice = 0, /* a pointing device appeared: it starts from its defaults */
    HIDSessionLossReturned,   /* the compositor or display came back after it had gone */
    HIDSessionLossGone,       /* the compositor or display went away */
} HIDSessionLoss;

/* Blocks, calling lost(what, data) each time the running session may have
 * lost what was set, until lost() returns non-zero (HID_STATUS_SUCCESS),
 * `wakeFd` becomes readable (HID_STATUS_ENDED; -1: none), the session has
 * been gone for longer than `goneSeconds` (HID_STATUS_ENDED; negative: no
 * limit), or watching fails. It waits on the session's own events (a socket
 * folder, the compositor's event stream, the X server's device hierarchy)
 * and never polls. HID_STATUS_UNSUPPORTED when the session keeps its
 * settings itself or its module cannot tell. */
HIDPREFS_PLATFORM_API HIDStatus hidSavedSettingsFollow(int wakeFd, int goneSeconds,
                                                       int (*lost)(HIDSessionLoss what,
                                                                   void *data),
                                                       void *data);

HIDPREFS_PLATFORM_END_DECLS

#endif
