/* SPDX-License-Identifier: MIT */
// The console log of the libraries, as the command shows it: the message on
// standard error as one line, as the libraries word it (the platform's lines
// start "hidprefs: "), without the time and process prefix that a log file
// wants and a shell does not.
#ifndef HIDPREFS_TOOLS_CONSOLE_SINK_H
#define HIDPREFS_TOOLS_CONSOLE_SINK_H

namespace hidcli {

void showConsoleLogPlainly();

}  // namespace hidcli

#endif
