/* SPDX-License-Identifier: MIT */
// The parser's checks of the command's arguments, apart from parse.h: every
// file that includes CLI11 constructs its validator objects as the process
// starts, so only the files that build the parser include it.
#ifndef HIDPREFS_TOOLS_VALIDATORS_H
#define HIDPREFS_TOOLS_VALIDATORS_H

#include <string>

#include <CLI/CLI.hpp>

#include "parse.h"

namespace hidcli {

// Validators for CLI11, so that a bad value is a usage error with a message
// that says what was expected. `what` names the value ("tap level").
CLI::Validator int32Value(const std::string &what);
// A level within the range of `rule` (which outlives the validator), or
// on/off (1/0).
CLI::Validator levelValue(const std::string &what, const hidrules::SettingRule &rule);
// A whole number within the range of `rule`.
CLI::Validator wholeValue(const std::string &what, const hidrules::SettingRule &rule);
CLI::Validator switchValue(const std::string &what);
CLI::Validator secondsValue();
CLI::Validator backendValue();

}  // namespace hidcli

#endif
