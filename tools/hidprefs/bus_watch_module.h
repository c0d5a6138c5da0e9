/* SPDX-License-Identifier: MIT */
/* The bus watch as a shared object of its own, hidprefs-1/bus-watch.so in the
 * platform library's folder: GIO, and the GLib it brings, load only in a
 * process that follows a session, never in every run of the command. Its one
 * export, HIDPREFS_BUS_WATCH_ENTRY, returns this table; a table of another
 * shape is exported under another name. No exception crosses it. */
#ifndef HIDPREFS_TOOLS_BUS_WATCH_MODULE_H
#define HIDPREFS_TOOLS_BUS_WATCH_MODULE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HIDPREFS_BUS_WATCH_ENTRY "hidprefsBusWatch1"
/* In the folder of what is shipped beside the platform library. */
#define HIDPREFS_BUS_WATCH_FILE "bus-watch.so"

typedef struct HIDBusWatch HIDBusWatch;

typedef struct HIDBusWatchModule {
    /* A connection of its own to the session bus, watched on a thread of its
     * own; NULL when there is no session bus to reach, with the reason in
     * `why` (cut to `whySize` bytes with its terminating zero). */
    HIDBusWatch *(*open)(char *why, size_t whySize);
    /* Readable once the bus has closed; owned by the watch. */
    int (*closedFd)(const HIDBusWatch *watch);
    /* Stops the thread, closes the connection and frees the watch. */
    void (*close)(HIDBusWatch *watch);
} HIDBusWatchModule;

typedef const HIDBusWatchModule *(*HIDBusWatchEntry)(void);

#ifdef __cplusplus
}
#endif

#endif
