/* SPDX-License-Identifier: MIT */
/*
 * The HID event-system service and its service registry.
 *
 * Every operation forwards to the installed backend. The built-in default is
 * chosen at each call by HIDPREFS_EVENT_SYSTEM: unset or "auto" takes the
 * running session's backend ("gnome", "cinnamon", "mate", "kde", "sway",
 * "xfce"; "desktop" is gnome's older name), else "local"; a name pins that
 * backend. Every built-in backend keeps the event system's state in a state
 * file, so what one process sets the next one reads; a session backend also
 * writes what the session has a key for where the session reads it. Tests
 * install their own table with hidEventSystemSetBackend().
 *
 * A status is 0 on success. With the built-in backends, every operation
 * given the connection 0 changes nothing and, where it returns a status,
 * returns a non-zero one; an installed backend answers as it chooses.
 */
#ifndef HIDPREFS_PLATFORM_EVENT_SYSTEM_H
#define HIDPREFS_PLATFORM_EVENT_SYSTEM_H

#include <stdint.h>

#include <hidprefs/platform/property_value.h>

HIDPREFS_PLATFORM_BEGIN_DECLS

typedef uint32_t HIDConnection; /* 0: none */
typedef int32_t HIDStatus;      /* 0: success */

/* Statuses the built-in backends return. */
#define HID_STATUS_SUCCESS ((HIDStatus)0)
#define HID_STATUS_ERROR ((HIDStatus)0xE00002BC)       /* general failure */
#define HID_STATUS_BAD_ARGUMENT ((HIDStatus)0xE00002C2) /* bad connection or argument */
#define HID_STATUS_NOT_FOUND ((HIDStatus)0xE00002F0)    /* no such service or key */
#define HID_STATUS_UNSUPPORTED ((HIDStatus)0xE00002C7) /* backend lacks the operation */
#define HID_STATUS_ENDED ((HIDStatus)0xE00002EB)       /* the watch was ended */

/* Width and height of the double-click area. */
typedef struct ClickSpace {
    float width;
    float height;
} ClickSpace;

/* An open connection to the event-status service, or 0 when none can be opened. */
HIDPREFS_PLATFORM_API HIDConnection openEventStatus(void);
HIDPREFS_PLATFORM_API void setClickTime(HIDConnection connection, double seconds);
HIDPREFS_PLATFORM_API void setClickSpace(HIDConnection connection, const ClickSpace *space);
/* The double-click time in seconds (the built-in backends give 0.0 for the
 * connection 0). */
HIDPREFS_PLATFORM_API double clickTime(HIDConnection connection);
/* Copies `size` bytes from `bytes` as the parameter `key` (a string value). */
HIDPREFS_PLATFORM_API HIDStatus hidSetParameter(HIDConnection connection, PropertyValueRef key,
                                                const void *bytes, uint32_t size);
/* Writes at most `maxSize` bytes of the parameter `key` into `buffer` and their
 * number into *actualSize; the buffer stays unchanged when nothing is read. */
HIDPREFS_PLATFORM_API HIDStatus hidGetParameter(HIDConnection connection, PropertyValueRef key,
                                                uint32_t maxSize, void *buffer,
                                                uint32_t *actualSize);
/* Applies every entry of the dictionary `properties` to the driver's
 * properties; the caller keeps its reference. */
HIDPREFS_PLATFORM_API HIDStatus connectionSetProperties(HIDConnection connection,
                                                        PropertyValueRef properties);
/* Sets one driver property; the caller keeps its references. */
HIDPREFS_PLATFORM_API HIDStatus connectionSetProperty(HIDConnection connection,
                                                      PropertyValueRef key,
                                                      PropertyValueRef value);
/* The service registry's port; it needs no release. */
HIDPREFS_PLATFORM_API HIDStatus getMasterPort(HIDConnection bootstrapPort,
                                              HIDConnection *registryPort);
/* A matching description for services of `className`, owned by the caller
 * until it is passed to getMatchingServices(). */
HIDPREFS_PLATFORM_API PropertyValueRef serviceMatching(const char *className);
/* Takes `matching` over (it is released on both outcomes) and returns an
 * iterator over the matching services in *iterator. */
HIDPREFS_PLATFORM_API HIDStatus getMatchingServices(HIDConnection registryPort,
                                                    PropertyValueRef matching,
                                                    HIDConnection *iterator);
/* The next service of the iterator, owned by the caller; 0 when none is left. */
HIDPREFS_PLATFORM_API HIDConnection iteratorNext(HIDConnection iterator);
/* Opens a connection of `type` to `service`; *connection gets it on success
 * and stays as it was otherwise. The service 0 fails. */
HIDPREFS_PLATFORM_API HIDStatus serviceOpen(HIDConnection service, HIDConnection owningTask,
                                            uint32_t type, HIDConnection *connection);
/* Releases a service or an iterator; 0 does nothing. */
HIDPREFS_PLATFORM_API HIDStatus objectRelease(HIDConnection object);
HIDPREFS_PLATFORM_API HIDStatus serviceClose(HIDConnection connection);

/* The process's bootstrap port and its own task, as the registry expects them. */
HIDPREFS_PLATFORM_API HIDConnection hidBootstrapPort(void);
HIDPREFS_PLATFORM_API HIDConnection hidTaskSelf(void);

/* The first non-success status that hidSetParameter, connectionSetProperties
 * or connectionSetProperty returned on the calling thread since the previous
 * call of this function, which starts the count afresh; HID_STATUS_SUCCESS
 * when none failed. A caller of a setter that returns nothing
 * (setTrackpadBehavior, ...) learns from it that the event system, or the
 * session behind it, refused what the setter sent. */
HIDPREFS_PLATFORM_API HIDStatus hidEventSystemTakeSetFailure(void);

/* The folder of the objects shipped beside the platform library
 * (".../hidprefs-1": the session modules, the follower's bus watch), found
 * from where the platform library itself was loaded, never from the
 * environment; a new string owned by the caller, NULL when it cannot be
 * told. */
HIDPREFS_PLATFORM_API PropertyValueRef hidPlatformCopyShippedFolder(void);

/* A description of everything the event system holds, as a new dictionary
 * owned by the caller: "backend" (string), "parameters" (dictionary of key ->
 * dictionary {"size": n, "bytes": hex string, "value": number}), "clickTime"
 * (string, decimal seconds), "clickSpace" (dictionary {"width", "height"}:
 * strings), "services" (dictionary of class name -> dictionary of driver
 * properties), and "stateFile" (string) where there is one. NULL when the
 * backend cannot describe itself or cannot be reached. */
HIDPREFS_PLATFORM_API PropertyValueRef hidEventSystemCopyState(void);

/* Blocks, calling changed(data) each time what the event system holds changes,
 * whichever process changed it (under a session backend also a change made
 * in the session, by its own settings panel say), until changed() returns
 * non-zero (then HID_STATUS_SUCCESS) or watching fails (a non-zero status). It
 * waits on the change itself and never polls; changed() runs on the calling
 * thread and may call the event system. HID_STATUS_UNSUPPORTED when the
 * backend cannot watch; HID_STATUS_ERROR when changed() throws (the watch
 * ends there). */
HIDPREFS_PLATFORM_API HIDStatus hidEventSystemWatch(int (*changed)(void *data), void *data);

/*
 * The same watch as a source of events for the caller's own loop (a GLib or
 * Qt main loop, libuv, poll()): the watch hands out one file descriptor that
 * becomes readable when what the event system holds may have changed, and
 * the caller, when it is readable, calls hidEventSystemWatchDispatch(),
 * which runs changed(data) on the caller's thread once for what changed
 * since the last dispatch (several changes close together may be told as
 * one). It tells what hidEventSystemWatch() tells: a change of the local
 * state by any process and, under a session backend, a change made in the
 * session. changed() may call the event system, and may end the watch, but
 * not close it. Nothing changed() throws leaves the dispatch: it ends the
 * watch with HID_STATUS_ERROR.
 *
 *     HIDEventSystemWatch *watch;
 *     if (hidEventSystemWatchOpen(onChange, panel, &watch) == HID_STATUS_SUCCESS) {
 *         struct pollfd ready = {hidEventSystemWatchFd(watch), POLLIN, 0};
 *         while (poll(&ready, 1, -1) >= 0 || errno == EINTR)
 *             if (hidEventSystemWatchDispatch(watch) != HID_STATUS_SUCCESS) break;
 *         hidEventSystemWatchClose(watch);
 *     }
 *
 * Under a session backend the session's own notifications are received on
 * a thread of the watch's, which only wakes the descriptor; nothing of the
 * caller's runs there. Only the built-in backends have this form: with an
 * installed table, opening gives HID_STATUS_UNSUPPORTED.
 */
typedef struct HIDEventSystemWatch HIDEventSystemWatch;

/* Starts watching; *watch gets the watch on success and stays as it was
 * otherwise. HID_STATUS_UNSUPPORTED when the backend cannot watch,
 * HID_STATUS_BAD_ARGUMENT without `changed` or `watch`. */
HIDPREFS_PLATFORM_API HIDStatus hidEventSystemWatchOpen(void (*changed)(void *data), void *data,
                                                        HIDEventSystemWatch **watch);
/* The descriptor to wait on for reading (poll, epoll, g_unix_fd_add); the
 * watch owns it: never read or close it. -1 for NULL. */
HIDPREFS_PLATFORM_API int hidEventSystemWatchFd(const HIDEventSystemWatch *watch);
/* Takes what is pending on the descriptor and, when something changed, calls
 * changed(data). HID_STATUS_SUCCESS also when nothing changed (the
 * descriptor was woken by files beside the state file). HID_STATUS_ENDED
 * once the watch was ended; any other status means watching failed or
 * changed() threw. Either way the watch is over: the descriptor stays
 * readable and every later dispatch answers the same, so take it out of the
 * loop and close it. One thread dispatches a watch at a time. */
HIDPREFS_PLATFORM_API HIDStatus hidEventSystemWatchDispatch(HIDEventSystemWatch *watch);
/* Ends the watch from any thread, at any time before it is closed: the
 * descriptor becomes readable and the next dispatch answers HID_STATUS_ENDED
 * without calling changed(). Ending it again does nothing; NULL does
 * nothing. */
HIDPREFS_PLATFORM_API void hidEventSystemWatchEnd(HIDEventSystemWatch *watch);
/* Ends the watch if it is not ended and releases it, once no other thread
 * uses it (an End called from another thread has returned, no dispatch
 * runs); NULL does nothing. */
HIDPREFS_PLATFORM_API void hidEventSystemWatchClose(HIDEventSystemWatch *watch);

/*
 * The backend table. Each member takes the table's `context` first, then the
 * operation's own arguments, and returns what the operation returns. A member
 * left NULL answers with HID_STATUS_UNSUPPORTED (0 for a handle, 0.0 for
 * clickTime, NULL for serviceMatching and copyState); serviceMatching being
 * NULL still lets getMatchingServices see a NULL description. A member that
 * throws answers as a failure: HID_STATUS_ERROR (0 for a handle, 0.0 for
 * clickTime, NULL for serviceMatching and copyState); the exception goes no
 * further.
 *
 * The getMatchingServices member receives the matching description as its
 * own and must release it on every outcome, a throw included (the dispatch
 * releases it only when the member is NULL).
 */
typedef struct HIDEventSystemBackend {
    uint32_t size; /* sizeof(HIDEventSystemBackend) */
    void *context;
    HIDConnection (*openEventStatus)(void *context);
    void (*setClickTime)(void *context, HIDConnection connection, double seconds);
    void (*setClickSpace)(void *context, HIDConnection connection, const ClickSpace *space);
    double (*clickTime)(void *context, HIDConnection connection);
    HIDStatus (*hidSetParameter)(void *context, HIDConnection connection, PropertyValueRef key,
                                 const void *bytes, uint32_t size);
    HIDStatus (*hidGetParameter)(void *context, HIDConnection connection, PropertyValueRef key,
                                 uint32_t maxSize, void *buffer, uint32_t *actualSize);
    HIDStatus (*connectionSetProperties)(void *context, HIDConnection connection,
                                         PropertyValueRef properties);
    HIDStatus (*connectionSetProperty)(void *context, HIDConnection connection,
                                       PropertyValueRef key, PropertyValueRef value);
    HIDStatus (*getMasterPort)(void *context, HIDConnection bootstrapPort,
                               HIDConnection *registryPort);
    PropertyValueRef (*serviceMatching)(void *context, const char *className);
    HIDStatus (*getMatchingServices)(void *context, HIDConnection registryPort,
                                     PropertyValueRef matching, HIDConnection *iterator);
    HIDConnection (*iteratorNext)(void *context, HIDConnection iterator);
    HIDStatus (*serviceOpen)(void *context, HIDConnection service, HIDConnection owningTask,
                             uint32_t type, HIDConnection *connection);
    HIDStatus (*objectRelease)(void *context, HIDConnection object);
    HIDStatus (*serviceClose)(void *context, HIDConnection connection);
    /* Optional, after the operations: see hidEventSystemCopyState(). */
    PropertyValueRef (*copyState)(void *context);
    /* Optional: see hidEventSystemWatch(). */
    HIDStatus (*watch)(void *context, int (*changed)(void *data), void *data);
} HIDEventSystemBackend;

/* Installs a copy of `backend` (the caller may free its own table); NULL
 * restores the built-in default. A table whose `size` is smaller than this
 * header's lacks the members past it. Returns false, and changes nothing,
 * when `size` is too small to hold the operations. Not to be called while
 * other threads are inside an operation. */
HIDPREFS_PLATFORM_API bool hidEventSystemSetBackend(const HIDEventSystemBackend *backend);

HIDPREFS_PLATFORM_END_DECLS

#endif
