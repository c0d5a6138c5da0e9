// SPDX-License-Identifier: MIT
// The keyboard type dictionary of one user scope in the preference store.
#include "keyboardtype/keyboard_type_scope.h"

#include <hidprefs/platform/preferences.h>

namespace hidprefs {
namespace {

const PropertyConstantString kApplication = PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboardtype");
const PropertyConstantString kKey = PROPERTY_CONSTANT_STRING_INIT("keyboardtype");

PropertyValueRef application() { return PROPERTY_CONSTANT_STRING_REF(kApplication); }
PropertyValueRef key() { return PROPERTY_CONSTANT_STRING_REF(kKey); }
PropertyValueRef userScope(int32_t anyUser) { return anyUser != 0 ? AnyUser : CurrentUser; }

// A write attempt reads the whole dictionary and writes it back with one entry
// added; another writer's attempt in between would be overwritten, and both
// read-backs could still match. Holding the record's lock from the first read
// to the read-back keeps attempts on one record from interleaving. When the
// lock cannot be had (a folder this user cannot create, for one), or the
// record cannot be read under it, the store takes no set under it: the
// attempt goes on, and the read-back says that nothing took.
class RecordLock {
public:
    explicit RecordLock(PropertyValueRef user) : user_(user) {
        (void)preferencesLockRecord(application(), user_, CurrentHost);
    }
    ~RecordLock() { preferencesUnlockRecord(application(), user_, CurrentHost); }
    RecordLock(const RecordLock &) = delete;
    RecordLock &operator=(const RecordLock &) = delete;

private:
    PropertyValueRef user_;
};

}  // namespace

uint8_t _writeToAnyUser(int32_t anyUser, PropertyValueRef value, PropertyValueRef identity) {
    PropertyValueRef user = userScope(anyUser);
    RecordLock lock(user);

    // No synchronisation first: the store's copy always reflects what is on
    // disk now.
    PropertyValueRef current = preferencesCopyValue(key(), application(), user, CurrentHost);
    PropertyValueRef dictionary = nullptr;
    if (current != nullptr && isDictionary(current)) {
        if (dictionaryContainsKey(current, identity)) {
            // Recorded once, kept for good.
            releaseValue(current);
            return 0;
        }
        dictionary = createMutableDictionaryCopy(0, current);
        releaseValue(current);
    } else {
        // Anything else under the key is not a keyboard type record; the new
        // dictionary replaces it.
        if (current != nullptr) releaseValue(current);
        dictionary = createMutableDictionary(1);
    }
    if (dictionary == nullptr) return 0;

    dictionaryAddValue(dictionary, identity, value);
    preferencesSetValue(key(), dictionary, application(), user, CurrentHost);
    (void)preferencesSynchronize(application(), user, CurrentHost);

    // A set that the store did not keep (a folder this user may not write, a
    // full disk) shows only here.
    PropertyValueRef readBack = preferencesCopyValue(key(), application(), user, CurrentHost);
    uint8_t taken = 0;
    if (readBack != nullptr) {
        taken = isDictionary(readBack) && valuesEqual(readBack, dictionary) ? 1 : 0;
        releaseValue(readBack);
    }
    releaseValue(dictionary);
    return taken;
}

PropertyValueRef _copyKeyboardTypeForAnyUser(int32_t anyUser, PropertyValueRef identity) {
    PropertyValueRef user = userScope(anyUser);
    (void)preferencesSynchronize(application(), user, CurrentHost);
    PropertyValueRef current = preferencesCopyValue(key(), application(), user, CurrentHost);
    if (current == nullptr) return nullptr;

    PropertyValueRef result = nullptr;
    if (isDictionary(current) && dictionaryContainsKey(current, identity)) {
        PropertyValueRef recorded = dictionaryGetValue(current, identity);
        // The entry is lent by the dictionary, which goes away below.
        if (recorded != nullptr) result = retainValue(recorded);
    }
    releaseValue(current);
    return result;
}

}  // namespace hidprefs
