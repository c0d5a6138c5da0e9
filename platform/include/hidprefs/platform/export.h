/* SPDX-License-Identifier: MIT */
/* Export marker of the platform library: everything not marked stays hidden. */
#ifndef HIDPREFS_PLATFORM_EXPORT_H
#define HIDPREFS_PLATFORM_EXPORT_H

#if defined(__GNUC__)
#define HIDPREFS_PLATFORM_API __attribute__((visibility("default")))
#else
#define HIDPREFS_PLATFORM_API
#endif

#ifdef __cplusplus
#define HIDPREFS_PLATFORM_BEGIN_DECLS extern "C" {
#define HIDPREFS_PLATFORM_END_DECLS }
#else
#define HIDPREFS_PLATFORM_BEGIN_DECLS
#define HIDPREFS_PLATFORM_END_DECLS
#endif

#endif
