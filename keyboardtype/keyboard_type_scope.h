/* SPDX-License-Identifier: MIT */
// One user scope's keyboard type dictionary: the write-once attempt and the
// lookup that the exported keyboard type operations make per scope.
#ifndef HIDPREFS_KEYBOARDTYPE_KEYBOARD_TYPE_SCOPE_H
#define HIDPREFS_KEYBOARDTYPE_KEYBOARD_TYPE_SCOPE_H

#include <stdint.h>

#include <hidprefs/platform/property_value.h>

namespace hidprefs {

// Adds identity -> value to the dictionary under "keyboardtype" in the scope
// that `anyUser` selects (nonzero: AnyUser, zero: CurrentUser; host always
// CurrentHost), unless that dictionary already holds the identity. Both
// arguments are borrowed. 1 when the dictionary read back after the write
// equals the one written; 0 otherwise, also when nothing was written.
uint8_t _writeToAnyUser(int32_t anyUser, PropertyValueRef value, PropertyValueRef identity);

// The value recorded under `identity` in the scope that `anyUser` selects,
// with one reference added for the caller; NULL when the scope holds no
// dictionary or the dictionary has no such entry.
PropertyValueRef _copyKeyboardTypeForAnyUser(int32_t anyUser, PropertyValueRef identity);

}  // namespace hidprefs

#endif
