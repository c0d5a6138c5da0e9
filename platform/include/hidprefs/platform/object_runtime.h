/* SPDX-License-Identifier: MIT */
/*
 * The object runtime: a root class every object derives from, and a registry
 * in which classes are known by name, with their base, their instance size
 * and their operations in order.
 */
#ifndef HIDPREFS_PLATFORM_OBJECT_RUNTIME_H
#define HIDPREFS_PLATFORM_OBJECT_RUNTIME_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <hidprefs/platform/export.h>

HIDPREFS_PLATFORM_BEGIN_DECLS

enum ObjectOperationKind {
    ObjectOperationClass = 1,   /* called on the class */
    ObjectOperationInstance = 2 /* called on an instance */
};

/* One operation of a class: its name, kind and a short signature in C terms
 * (for example "float (void)"). */
typedef struct ObjectOperation {
    const char *name;
    int32_t kind; /* ObjectOperationKind */
    const char *signature;
} ObjectOperation;

/* What the registry knows of a class. The registry keeps its own copy of what
 * it is given: the pointers it lends stay valid for the life of the process,
 * even after the registering library is unloaded. */
typedef struct ObjectClassInfo {
    const char *name;
    const char *baseName; /* NULL for the root class */
    size_t instanceSize;
    const ObjectOperation *operations; /* class-level and instance operations, in order */
    size_t operationCount;
} ObjectClassInfo;

/* Makes `info` known under info->name. Thread-safe. Registering a name twice
 * keeps the first: the second call changes nothing and returns false. Also
 * false when the base is not registered, `info` is invalid (no name, no base,
 * an operation without a name or of no known kind) or its instance size is
 * smaller than its base's. */
HIDPREFS_PLATFORM_API bool objectRuntimeRegisterClass(const ObjectClassInfo *info);
/* The class registered as `name`, lent; NULL when unknown. The root class
 * "Object" is always known. */
HIDPREFS_PLATFORM_API const ObjectClassInfo *objectRuntimeLookupClass(const char *name);
/* Number of registered classes, and the i-th of them in registration order. */
HIDPREFS_PLATFORM_API size_t objectRuntimeClassCount(void);
HIDPREFS_PLATFORM_API const ObjectClassInfo *objectRuntimeClassAt(size_t index);

HIDPREFS_PLATFORM_END_DECLS

#ifdef __cplusplus
/* The root class. It carries only its dispatch pointer, so that a derived
 * class that adds no data has the size of Object. */
class HIDPREFS_PLATFORM_API Object {
public:
    Object();
    virtual ~Object();
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    /* The registered name of the object's dynamic class, found by its C++
     * name; a class nobody registered reports its C++ name. Lent for the life
     * of the process. */
    virtual const char *className() const;
};
#endif

#endif
