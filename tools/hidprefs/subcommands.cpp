// SPDX-License-Identifier: MIT
#include "subcommands.h"

#include <cstring>

namespace hidcli {

std::span<const SubcommandRow> subcommands() {
    static constexpr SubcommandRow kRows[] = {
        {"trackpad", addTrackpadCommand}, {"reset", addResetCommand},
        {"apply", addApplyCommand},       {"export", addExportCommand},
        {"monitor", addMonitorCommand},   {"keyboard-type", addKeyboardTypeCommand},
        {"keys", addKeysCommand},         {"status", addStatusCommand},
    };
    return kRows;
}

bool isSubcommand(const char *name) {
    if (findSetting(name)) return true;
    for (const SubcommandRow &row : subcommands())
        if (std::strcmp(name, row.name) == 0) return true;
    return false;
}

}  // namespace hidcli
