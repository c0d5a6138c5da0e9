/* SPDX-License-Identifier: MIT */
// Lines on the console log about the files the platform keeps.
#ifndef HIDPREFS_PLATFORM_SRC_DURABLE_SAY_H
#define HIDPREFS_PLATFORM_SRC_DURABLE_SAY_H

#include <string>

namespace durable {

// One console-log line.
void say(const std::string &line);

// One console-log line, unless this process said the same line before: a
// refused folder or a file that cannot be kept would otherwise be repeated by
// every later call that meets it.
void sayOnce(const std::string &line);

// The text of an errno value.
std::string errorText(int error);

}  // namespace durable

#endif
