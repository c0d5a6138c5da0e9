// SPDX-License-Identifier: MIT
#include "gsettings_map.h"

namespace gsettings {

const char *typeOf(Kind kind) {
    switch (kind) {
    case Kind::Switch: return "b";
    case Kind::ClickMethod:
    case Kind::SendEvents: return "s";  // enums read and write as their nicks
    case Kind::FingerButton:
    case Kind::Milliseconds: return "i";
    }
    return "";
}

}  // namespace gsettings
