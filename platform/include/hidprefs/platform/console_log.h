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

HIDPREFS_PLATFORM_END_DECLS

#endif
