/* SPDX-License-Identifier: MIT */
/*
 * Reference-counted property values: dictionaries, 32-bit signed numbers and
 * immutable strings.
 *
 * Ownership: a value returned by a create or copy function belongs to the
 * caller, who drops it with releaseValue(). A value returned by a get function
 * is lent: it lives as long as the container it came from. retainValue() adds a
 * reference, releaseValue() drops one; the last drop frees the value (and drops
 * the references a dictionary holds on its keys and values).
 *
 * Constant strings are static objects made at compile time with
 * PROPERTY_CONSTANT_STRING_INIT; retainValue() and releaseValue() do nothing on
 * them, and they are never freed.
 *
 * Reference counts are atomic: values may be retained and released from any
 * thread. A mutable dictionary must not be changed while another thread reads it.
 *
 * Every function accepts NULL where a value is expected and then does nothing,
 * returning false, 0 or NULL.
 */
#ifndef HIDPREFS_PLATFORM_PROPERTY_VALUE_H
#define HIDPREFS_PLATFORM_PROPERTY_VALUE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <hidprefs/platform/export.h>

HIDPREFS_PLATFORM_BEGIN_DECLS

/* The common head of every value. Its layout is public only so that constant
 * strings can be laid out at compile time; code must not touch its fields. */
struct PropertyValue {
    uint32_t kind_;  /* one of PropertyKind */
    uint32_t flags_; /* PROPERTY_FLAG_CONSTANT for static values */
    intptr_t refs_;  /* reference count, touched only atomically */
};

typedef struct PropertyValue *PropertyValueRef;

enum PropertyKind {
    PropertyKindDictionary = 1,
    PropertyKindNumber = 2,
    PropertyKindString = 3
};

#define PROPERTY_FLAG_CONSTANT 1u

/* A constant string: the head followed by its NUL-terminated text. */
struct PropertyConstantString {
    struct PropertyValue head_;
    const char *text_;
    size_t length_;
};

/* Static initialiser of a constant string, from a string literal:
 *   static const struct PropertyConstantString kName = PROPERTY_CONSTANT_STRING_INIT("Name");
 *   PropertyValueRef key = PROPERTY_CONSTANT_STRING_REF(kName);
 * The object can live in read-only storage: nothing ever writes to it. */
#define PROPERTY_CONSTANT_STRING_INIT(literal) \
    { { PropertyKindString, PROPERTY_FLAG_CONSTANT, 0 }, (literal), sizeof(literal) - 1 }
#define PROPERTY_CONSTANT_STRING_REF(storage) ((PropertyValueRef) & (storage).head_)

/* --- creation ----------------------------------------------------------- */

/* A new number holding `value`; owned by the caller. NULL when out of memory. */
HIDPREFS_PLATFORM_API PropertyValueRef createNumber(int32_t value);

/* A new string holding a copy of the NUL-terminated UTF-8 `text`; owned by the
 * caller. NULL when `text` is NULL or memory is exhausted. */
HIDPREFS_PLATFORM_API PropertyValueRef createString(const char *text);

/* A new string made printf-style from `format`, which is a string value
 * ("%d" prints a signed 32-bit decimal). Owned by the caller; NULL when the
 * format is not a string or memory is exhausted. */
HIDPREFS_PLATFORM_API PropertyValueRef createStringWithFormat(PropertyValueRef format, ...);

/* A new empty mutable dictionary with room for at least `capacity` entries
 * (0 or less: no particular room; there is never an upper bound). It retains
 * the keys and values put into it. Owned by the caller. */
HIDPREFS_PLATFORM_API PropertyValueRef createMutableDictionary(int32_t capacity);

/* A new mutable dictionary holding the entries of `dictionary`, in the same
 * order, each retained again. `capacity` as above. Owned by the caller; NULL
 * when `dictionary` is not a dictionary or memory is exhausted. */
HIDPREFS_PLATFORM_API PropertyValueRef createMutableDictionaryCopy(int32_t capacity,
                                                                   PropertyValueRef dictionary);

/* --- references --------------------------------------------------------- */

/* Adds one reference and returns `value` (NULL for NULL). */
HIDPREFS_PLATFORM_API PropertyValueRef retainValue(PropertyValueRef value);
/* Drops one reference; the last one frees the value. */
HIDPREFS_PLATFORM_API void releaseValue(PropertyValueRef value);

/* --- kinds and contents ------------------------------------------------- */

HIDPREFS_PLATFORM_API bool isDictionary(PropertyValueRef value);
HIDPREFS_PLATFORM_API bool isNumber(PropertyValueRef value);
HIDPREFS_PLATFORM_API bool isString(PropertyValueRef value);

/* Stores the number's value in *out and returns true; false (and *out
 * untouched) when `value` is not a number. */
HIDPREFS_PLATFORM_API bool numberGetValue(PropertyValueRef value, int32_t *out);

/* The string's NUL-terminated text, lent for the string's lifetime; NULL when
 * `value` is not a string. */
HIDPREFS_PLATFORM_API const char *stringGetCString(PropertyValueRef value);

/* Deep equality: numbers by value, strings by text, dictionaries by having the
 * same keys with equal values (order does not matter). */
HIDPREFS_PLATFORM_API bool valuesEqual(PropertyValueRef a, PropertyValueRef b);

/* --- dictionaries ------------------------------------------------------- */
/* Keys are strings compared by content. Entries keep their insertion order;
 * replacing a value keeps the entry's place. Lookups are O(1) on average. */

/* Inserts `key` -> `value`, or replaces the value of an existing equal key.
 * Neither setter changes an immutable dictionary (one read from the store). */
HIDPREFS_PLATFORM_API void dictionarySetValue(PropertyValueRef dictionary, PropertyValueRef key,
                                              PropertyValueRef value);
/* Inserts `key` -> `value` only when no equal key is present. */
HIDPREFS_PLATFORM_API void dictionaryAddValue(PropertyValueRef dictionary, PropertyValueRef key,
                                              PropertyValueRef value);
HIDPREFS_PLATFORM_API bool dictionaryContainsKey(PropertyValueRef dictionary, PropertyValueRef key);
/* The value under `key`, lent; NULL when absent. */
HIDPREFS_PLATFORM_API PropertyValueRef dictionaryGetValue(PropertyValueRef dictionary,
                                                          PropertyValueRef key);
/* Number of entries; 0 when `dictionary` is not a dictionary. */
HIDPREFS_PLATFORM_API int32_t dictionaryGetCount(PropertyValueRef dictionary);
/* Fills `keys` and `values` (either may be NULL), arrays of at least
 * dictionaryGetCount() elements, with lent references in insertion order. */
HIDPREFS_PLATFORM_API void dictionaryGetKeysAndValues(PropertyValueRef dictionary,
                                                      PropertyValueRef *keys,
                                                      PropertyValueRef *values);

HIDPREFS_PLATFORM_END_DECLS

#endif
