/* SPDX-License-Identifier: MIT */
/* The console log: one line per message on standard error, prefixed by the
 * local time, the program name and the process id:
 *   2026-12-22 15:42:07.123 hidprefs[4242] <message>
 * Lines written by concurrent threads never interleave. */
#ifndef HIDPREFS_PLATFORM_CONSOLE_LOG_H
#define HIDPREFS_PLATFORM_CONSOLE_LOG_H

#include <hidprefs/platform/property_value.h>

HIDPREFS_PLATFORM_BEGIN_DECLS

/* `format` is a string value with printf-style conversions ("%d" prints a
 * signed 32-bit decimal). A trailing newline is added. */
HIDPREFS_PLATFORM_API void consoleLog(PropertyValueRef format, ...);

/* Receives each console-log message in place of standard error: the message
 * as formatted, NUL-terminated, without the prefix and the newline. Called
 * on the thread that logs; the text is lent for the call only. What the
 * sink throws is dropped with the message, inside consoleLog(). */
typedef void (*ConsoleLogSink)(const char *message, void *data);

/* Sends every later message to `sink` (with `data`) instead of standard
 * error; NULL restores the line on standard error. For a program that shows
 * the messages in a form of its own, such as a command without the prefix. */
HIDPREFS_PLATFORM_API void consoleLogSetSink(ConsoleLogSink sink, void *data);

HIDPREFS_PLATFORM_END_DECLS

#endif
