/* SPDX-License-Identifier: MIT */
// The platform's lines on the console log, its session modules' among them:
// each goes out as "hidprefs: " and the words the caller gives, so that in a
// settings program's log the platform's lines are told from the program's
// own. Callers give their words alone.
#ifndef HIDPREFS_PLATFORM_SRC_DURABLE_SAY_H
#define HIDPREFS_PLATFORM_SRC_DURABLE_SAY_H

#include <string>

namespace durable {

// One console-log line: "hidprefs: " and `line`.
void say(const std::string &line);

// One console-log line, unless this process said the same line before: a
// refused folder or a file that cannot be kept would otherwise be repeated by
// every later call that meets it, and an operation that the settings library
// repeats for each of its parts (the typing filter sends six properties that
// one desktop key stands for) would say the same refusal six times.
void sayOnce(const std::string &line);

// The text of an errno value.
std::string errorText(int error);

}  // namespace durable

#endif
