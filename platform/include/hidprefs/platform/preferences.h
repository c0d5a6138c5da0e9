/* SPDX-License-Identifier: MIT */
/*
 * The preference store: values kept per (application, user scope, host scope).
 *
 * Each (application, user, host) record is one JSON document on disk:
 *   AnyUser     -> ${HIDPREFS_MACHINE_DIR:-/var/lib/hidprefs}/<host-id>/<application>.json
 *   CurrentUser -> ${XDG_CONFIG_HOME:-$HOME/.config}/hidprefs/<host-id>/<application>.json
 * where <host-id> is /etc/machine-id, else the host name. The environment is
 * read at each call. Every read sees what is on disk now, other processes'
 * writes included. A set replaces the document atomically under a
 * cross-process lock; a set that cannot be written does not take, and leaves
 * the earlier document as it was.
 *
 * Keys and application names are string values. Values may be numbers,
 * strings and dictionaries of those (nested).
 */
#ifndef HIDPREFS_PLATFORM_PREFERENCES_H
#define HIDPREFS_PLATFORM_PREFERENCES_H

#include <hidprefs/platform/property_value.h>

HIDPREFS_PLATFORM_BEGIN_DECLS

/* Scope names: constant strings, never released. */
HIDPREFS_PLATFORM_API extern PropertyValueRef const AnyUser;
HIDPREFS_PLATFORM_API extern PropertyValueRef const CurrentUser;
HIDPREFS_PLATFORM_API extern PropertyValueRef const CurrentHost;

/* The value stored under `key`, as a new reference owned by the caller; NULL
 * when nothing is stored, the record cannot be read or does not parse. A
 * record that cannot be read (an I/O error, descriptors or memory running
 * out) is left as it is, and said once; under preferencesLockRecord() no set
 * of that record takes until the lock is given back.
 * Dictionaries come back immutable (dictionarySetValue and dictionaryAddValue
 * leave them as they are): make a mutable copy with
 * createMutableDictionaryCopy() to change one. */
HIDPREFS_PLATFORM_API PropertyValueRef preferencesCopyValue(PropertyValueRef key,
                                                            PropertyValueRef application,
                                                            PropertyValueRef user,
                                                            PropertyValueRef host);

/* Stores a copy of `value` under `key` (NULL removes the key) and writes the
 * record to disk at once, flushed (the file, its folder, and any folder made
 * for it into its parent) before the set counts as done. The caller keeps
 * its reference; the store keeps no reference to any object the caller made.
 * A write that fails is not kept: a later preferencesCopyValue() does not
 * see it. A record that is there but cannot be read is never replaced, and
 * nothing is written without the record's lock. */
HIDPREFS_PLATFORM_API void preferencesSetValue(PropertyValueRef key, PropertyValueRef value,
                                               PropertyValueRef application,
                                               PropertyValueRef user, PropertyValueRef host);

/* Sets are written through at once, so this reports whether a set of the
 * record in this process failed to reach the disk since the last call (then
 * false, once), and else whether the record is readable now: true when it is
 * absent or parses, false otherwise. */
HIDPREFS_PLATFORM_API bool preferencesSynchronize(PropertyValueRef application,
                                                  PropertyValueRef user, PropertyValueRef host);

/* The path of the file that holds the record of (application, user, host)
 * under the environment as it is now, as a new string value owned by the
 * caller; NULL when the store has no place for it (an application name that
 * is not a file name, unknown scopes, no host id or home folder). The file
 * need not exist. */
HIDPREFS_PLATFORM_API PropertyValueRef preferencesCopyRecordPath(PropertyValueRef application,
                                                                 PropertyValueRef user,
                                                                 PropertyValueRef host);

/* Holds the record's cross-process lock across several store calls, so that a
 * read-modify-write is not interleaved with another writer's (thread or
 * process). Re-entrant within the process: sets made while holding it do not
 * deadlock. Returns false when the lock cannot be taken (for example the
 * folder cannot be created); no set of the record made while holding it then
 * takes, and the caller must still call preferencesUnlockRecord(). Each lock
 * is paired with one unlock on the same thread. */
HIDPREFS_PLATFORM_API bool preferencesLockRecord(PropertyValueRef application,
                                                 PropertyValueRef user, PropertyValueRef host);
HIDPREFS_PLATFORM_API void preferencesUnlockRecord(PropertyValueRef application,
                                                   PropertyValueRef user, PropertyValueRef host);

HIDPREFS_PLATFORM_END_DECLS

#endif
