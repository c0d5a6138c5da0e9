/* SPDX-License-Identifier: MIT */
/*
 * The boundary between the platform library and a session module.
 *
 * A session module is a shared object of its own, installed as
 * hidprefs-1/sessions/<module>.so beside the platform library and opened with
 * dlopen() the first time a process uses a session it serves, so that its
 * dependencies (GIO, KConfig, libxi, libxfconf) load only in a process that
 * asks for that session. It exports one C function under the name
 * HIDPREFS_SESSION_MODULE_ENTRY, which returns its table.
 *
 * The platform keeps the event system's whole state in the local state file
 * underneath every session, as with the local backend. It turns what the
 * event system receives (driver properties of the trackpad service, the
 * click time) into the settings below and hands the module those it holds;
 * a setting the module does not hold stays in the local state only. Reads
 * ask the module first: what the session holds now is what the event system
 * answers.
 *
 * The platform calls a module's members from any thread, but never two at
 * once: it holds one recursive lock of its own around each call (a call may
 * come back into the event system from a change handler of the same thread).
 * `watch` is the one exception: it blocks for as long as its caller watches,
 * so it runs without that lock on a thread of its own, beside the other
 * members on other threads.
 */
#ifndef HIDPREFS_SESSIONS_SDK_SESSION_MODULE_H
#define HIDPREFS_SESSIONS_SDK_SESSION_MODULE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/saved_settings.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The entry point's name carries the interface's version: a module built for
 * another version is not found, rather than misread. */
#define HIDPREFS_SESSION_MODULE_ENTRY "hidprefsSessionModule2"
#define HIDPREFS_SESSION_MODULE_VERSION 2

/* The settings a session may hold, as the event system receives them. */
typedef enum HIDSessionSetting {
    HIDSessionTap = 0,              /* "Clicking" */
    HIDSessionTapAndDrag,           /* "Dragging" */
    HIDSessionDragLock,             /* "DragLock" */
    HIDSessionTwoFingerScroll,      /* "TrackpadScroll" */
    HIDSessionHorizontalScroll,     /* "TrackpadHorizScroll" */
    HIDSessionSecondaryClick,       /* "TrackpadRightClick" */
    HIDSessionTypingFilter,         /* the six typing-filter properties, one switch */
    HIDSessionOffWithMouse,         /* "USBMouseStopsTrackpad" */
    HIDSessionClickTime,            /* the double-click time, seconds */
    HIDSessionSettingCount
} HIDSessionSetting;

/* One setting's value: `on` for the switches, `seconds` for the click time.
 * The platform hands a module only click times that mean something: finite,
 * above 0 and at most 10 s. */
typedef struct HIDSessionValue {
    HIDSessionSetting setting;
    bool on;
    double seconds;
} HIDSessionValue;

/* What the platform offers a module. */
typedef struct HIDSessionHost {
    uint32_t size; /* sizeof(HIDSessionHost) */
    /* The platform's own, handed back to say(). */
    void *context;
    /* One line on the console log, said once per process. The line is the
     * module's words alone: the platform puts "" and the module's
     * label before it. Modules say each refusal once per operation. */
    void (*say)(void *context, const char *line);
    /* Notes a module keeps across processes in the local state, under its
     * own name (the click method the user had before finger clicking was
     * turned on, say). readNote copies the note into `buffer` (NUL-ended,
     * cut at `size`) and returns true when there is one; writeNote with a
     * NULL value removes it and returns HID_STATUS_SUCCESS when written. */
    bool (*readNote)(const char *module, const char *key, char *buffer, size_t size);
    HIDStatus (*writeNote)(const char *module, const char *key, const char *value);
} HIDSessionHost;

typedef struct HIDSessionModule {
    uint32_t size;    /* sizeof(HIDSessionModule) */
    uint32_t version; /* HIDPREFS_SESSION_MODULE_VERSION */
    /* The session names the module serves ("gnome", "cinnamon", "mate";
     * "kde"; ...), NULL-terminated. */
    const char *const *sessions;
    /* What the platform puts before each line the module says, after
     * "" and followed by ": " ("KDE Plasma"); NULL for a module
     * whose lines name their session themselves ("sway refused ..."). */
    const char *label;

    /* Readies the module for `session`. Returns the module's context, or
     * NULL when the session cannot be reached (schemas missing, no session
     * bus, no compositor socket), with the reason in `why` (one line, no
     * trailing newline; the platform says it once). */
    void *(*open)(const char *session, const HIDSessionHost *host, char *why, size_t whySize);
    void (*close)(void *context);

    /* Whether the session has somewhere to keep `setting`. */
    bool (*holds)(void *context, HIDSessionSetting setting);

    /* Writes `values` (settings it holds only) where the session reads them,
     * then reads each back. HID_STATUS_SUCCESS only when the session now
     * holds every one of them; otherwise a non-zero status, after saying
     * once which key did not take and why (locked, not written, refused by
     * the compositor). The others are still written. */
    HIDStatus (*apply)(void *context, const HIDSessionValue *values, size_t count);

    /* What the session holds now for value->setting, into *value; false
     * when the session cannot tell (the platform then answers from the local
     * state). */
    bool (*read)(void *context, HIDSessionValue *value);

    /* Optional (may be NULL): the session's own keys and their values as
     * text, a new dictionary owned by the caller, for describing the state. */
    PropertyValueRef (*describe)(void *context);

    /* Optional (may be NULL): a line on what the session does with the
     * settings beyond holding them ("runtime settings are not saved across
     * a restart of sway"), for describing the state. */
    const char *(*remark)(void *context);

    /* Optional (may be NULL): blocks, calling changed(data) each time a
     * setting the module holds changes in the session, until changed()
     * returns non-zero (then HID_STATUS_SUCCESS) or watching fails. The
     * platform's own file descriptor `wakeFd` (-1 when none) becomes readable
     * when the platform wants the watch to end (or to hear from it); the
     * module's loop watches it too and calls changed(data) when it is
     * readable (the module never reads it). Runs beside the other members
     * (see above): what it reads the session through is its own. */
    HIDStatus (*watch)(void *context, int wakeFd, int (*changed)(void *data), void *data);

    /* Optional (may be NULL, both or neither): the platform calls begin
     * before the first of the members above that one operation of the event
     * system calls (a set, a read of the click time, a description of the
     * state) and end after the last. Between the two, the module may answer
     * every read from one look at the session, made at the first read or
     * left by its own apply; outside them each read looks afresh. */
    void (*begin)(void *context);
    void (*end)(void *context);

    /* Optional (may be NULL), and only for a session that keeps nothing of
     * what is set across its own restart or a device's coming: the platform
     * then saves what it sets there. Blocks as hidSavedSettingsFollow()
     * describes, calling lost(what, data) each time the session may have
     * lost the settings (a touchpad appeared, the compositor or display came
     * back) and when it goes away, and once with HIDSessionLossWatching as
     * soon as its watch is in place, until lost() returns non-zero
     * (HID_STATUS_SUCCESS), `wakeFd` is readable or the session has been
     * gone for longer than `goneSeconds` (negative: no limit) (both
     * HID_STATUS_ENDED). Runs beside the other members, as `watch` does. */
    HIDStatus (*watchLoss)(void *context, int wakeFd, int goneSeconds,
                           int (*lost)(HIDSessionLoss what, void *data), void *data);
} HIDSessionModule;

typedef const HIDSessionModule *(*HIDSessionModuleEntry)(void);

#ifdef __cplusplus
}
#endif

#endif
