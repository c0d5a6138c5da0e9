// SPDX-License-Identifier: MIT
// The keyboard type registry: a write-once record of keyboard types per
// keyboard identity, machine-wide when that scope takes the entry, else the
// calling user's.
#include <hidprefs/hidprefs.h>

#include "keyboardtype/keyboard_type_scope.h"

namespace {

// Distinct identities give distinct strings: each number keeps its sign, so
// (5, -1, 0) is "5--1-0" and never collides with another triple.
const PropertyConstantString kIdentityFormat = PROPERTY_CONSTANT_STRING_INIT("%d-%d-%d");

PropertyValueRef copyIdentityString(int32_t id1, int32_t id2, int32_t id3) {
    return createStringWithFormat(PROPERTY_CONSTANT_STRING_REF(kIdentityFormat), id1, id2, id3);
}

}  // namespace

extern "C" void writeKeyboardType(int32_t keyboardType, int32_t id1, int32_t id2, int32_t id3) {
    PropertyValueRef type = createNumber(keyboardType);
    if (type == nullptr) return;
    PropertyValueRef identity = copyIdentityString(id1, id2, id3);
    if (identity == nullptr) {
        releaseValue(type);
        return;
    }
    // The machine-wide scope answers 0 also when it holds the identity
    // already; the calling user's scope then records the type if it has none.
    if (hidprefs::_writeToAnyUser(1, type, identity) == 0) {
        (void)hidprefs::_writeToAnyUser(0, type, identity);
    }
    releaseValue(type);
    releaseValue(identity);
}

extern "C" PropertyValueRef copyKeyboardType(int32_t id1, int32_t id2, int32_t id3) {
    PropertyValueRef identity = copyIdentityString(id1, id2, id3);
    if (identity == nullptr) return nullptr;
    PropertyValueRef type = hidprefs::_copyKeyboardTypeForAnyUser(1, identity);
    if (type == nullptr) type = hidprefs::_copyKeyboardTypeForAnyUser(0, identity);
    releaseValue(identity);
    return type;
}
