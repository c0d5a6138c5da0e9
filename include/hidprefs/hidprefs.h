/* SPDX-License-Identifier: MIT */
/*
 * hidprefs: apply the machine's pointing-device and keyboard settings.
 *
 * Every operation runs on the caller's thread and returns when its last call
 * to the event system or the preference store returns. Setting operations of
 * the trackpad and the mouse work on one event-status connection shared by
 * the whole process (see getEVSHandle()); make the first such call on one
 * thread before others start.
 */
#ifndef HIDPREFS_HIDPREFS_H
#define HIDPREFS_HIDPREFS_H

/* The release of this interface, major.minor.patch. A program built against it
 * runs with any libhidprefs.so.<major> of this minor release or a later one. */
#define HIDPREFS_VERSION_MAJOR 1
#define HIDPREFS_VERSION_MINOR 0
#define HIDPREFS_VERSION_PATCH 0

#include <stdint.h>

#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/object_runtime.h>
#include <hidprefs/platform/property_value.h>

#if defined(__GNUC__)
#define HIDPREFS_API __attribute__((visibility("default")))
#else
#define HIDPREFS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- connections -------------------------------------------------------- */

/* Opens a new connection to the "ZuHIDSystem" service; 0 when any step fails
 * (the failed step is written to the system log). The caller owns a non-zero
 * result and closes it with serviceClose(). */
HIDPREFS_API HIDConnection openZuConnection(void);

/* The process's shared event-status connection, opened on first use and never
 * closed; 0 when it is not open and cannot be opened now (the next use tries
 * again). */
HIDPREFS_API HIDConnection getEVSHandle(void);

/* --- trackpad ----------------------------------------------------------- */

/* Sends "Clicking" (tapLevel > 0), "Dragging" (> 1), "DragLock" (> 2),
 * "TrackpadScroll" (scrollLevel > 0), "TrackpadHorizScroll" (> 1) and
 * "TrackpadRightClick" (rightClick != 0) as one property set of 0/1 numbers. */
HIDPREFS_API void setTrackpadBehavior(int32_t tapLevel, int32_t scrollLevel, int32_t rightClick);

/* Sends "Clicking", "Dragging" and "DragLock" alone, as setTrackpadBehavior(). */
HIDPREFS_API void setTrackpadTapBehavior(int32_t tapLevel);

/* Sends `behavior` to the six typing-filter properties, then "Use Velkran
 * Settings for W" = 0 and "Trackpad Jitter Milliseconds" = 192, one property
 * at a time; each refused property is written to the console log. */
HIDPREFS_API void setIgnoreTrackWhileTypingBehavior(int32_t behavior);

/* Sends `ignore` as "USBMouseStopsTrackpad"; a refusal is written to the
 * console log. */
HIDPREFS_API void setIgnoreTrackpadIfMousePresent(int32_t ignore);

/* --- mouse -------------------------------------------------------------- */

/* Sets the double-click time to `threshold` seconds, unchanged, then the click
 * space in both directions: threshold * 6 + 2 as one fused multiply-add,
 * rounded once to float, replaced by 14 only when greater (NaN passes
 * through; there is no lower bound). */
HIDPREFS_API void setDoubleClickThresholdLevel(double threshold);
/* The double-click time in seconds, as the event system holds it. */
HIDPREFS_API double doubleClickThresholdLevel(void);

/* Writes the one byte `mode` as "HIDPointerButtonMode"; returns the event
 * system's status. */
HIDPREFS_API HIDStatus QVSetMouseButtonClickBehavior(int8_t mode);
/* The "HIDPointerButtonMode" byte, sign-extended. The buffer holds 2 before
 * the read, so 2 comes back when the event system writes no byte. */
HIDPREFS_API int32_t QVMouseButtonClickBehavior(void);

/* --- enclosure lock ----------------------------------------------------- */

/* Writes "HIDUseKeyswitch" = 1 (state != 0) or 0 over a fresh connection,
 * closed again afterwards. Returns the write's status, or a non-zero status
 * when no connection could be opened. */
HIDPREFS_API HIDStatus setKelvorLockEnclosureState(uint8_t state);
/* The same over the caller's `connection`, which stays open. */
HIDPREFS_API HIDStatus setKelvorLockEnclosureStateForConnection(uint8_t state,
                                                               HIDConnection connection);

/* --- keyboard types ----------------------------------------------------- */

/* Records `keyboardType` for the keyboard (id1, id2, id3), machine-wide when
 * that scope takes it and holds no entry for it yet, else for the calling
 * user. An entry once recorded in a scope is never changed. */
HIDPREFS_API void writeKeyboardType(int32_t keyboardType, int32_t id1, int32_t id2, int32_t id3);
/* The type recorded for (id1, id2, id3): machine-wide first, then the calling
 * user's; a new reference the caller releases with releaseValue(), or NULL. */
HIDPREFS_API PropertyValueRef copyKeyboardType(int32_t id1, int32_t id2, int32_t id3);

/* --- exported vocabulary ------------------------------------------------ */
/* Preference key names for callers; constant strings, never released. */

HIDPREFS_API extern PropertyValueRef const KeyRepeatIntervalKey;
HIDPREFS_API extern PropertyValueRef const DelayUntilRepeatKey;
HIDPREFS_API extern PropertyValueRef const ModifierMappingKey;
HIDPREFS_API extern PropertyValueRef const KelvorLockEnclosureStateKey;
HIDPREFS_API extern PropertyValueRef const FNStateKey;
HIDPREFS_API extern PropertyValueRef const MouseButtonClickBehaviorKey;
HIDPREFS_API extern PropertyValueRef const SwapMouseButtonsStateKey;
HIDPREFS_API extern PropertyValueRef const IgnoreTrackpadIfMousePresentKey;
HIDPREFS_API extern PropertyValueRef const TrackPadEnableSecondaryClick;
HIDPREFS_API extern PropertyValueRef const TrackPadIgnoreTypingKey;
HIDPREFS_API extern PropertyValueRef const TrackPadScrollBehaviorKey;
HIDPREFS_API extern PropertyValueRef const TrackPadTapBehaviorKey;
HIDPREFS_API extern PropertyValueRef const TrackPadScrollingKey;
HIDPREFS_API extern PropertyValueRef const TrackPadScalingKey;
HIDPREFS_API extern PropertyValueRef const ScrollWheelScalingKey;
HIDPREFS_API extern PropertyValueRef const MouseScalingKey;
HIDPREFS_API extern PropertyValueRef const DoubleClickThresholdTimeKey;
/* Notification name for sound settings changes. */
HIDPREFS_API extern PropertyValueRef const QVSoundSettingsChangedNotificationName;

#ifdef __cplusplus
}

/* Sound settings: an inert object kept for callers that expect the class. */
class HIDPREFS_API SoundSettings : public Object {
public:
    /* Defined in the library, so that the class's dispatch table and type
     * information live there once, under the class's exported names. */
    SoundSettings();
    ~SoundSettings() override;

    /* Always NULL: there is no shared instance. */
    static SoundSettings *sharedSoundSettings();
    /* Does nothing. */
    void save();
    /* Does nothing; the value is discarded. */
    void setMainVolume(float volume);
    /* Always 1.0. */
    float mainVolume();
    /* Does nothing. */
    void load();
};
#endif

#endif
