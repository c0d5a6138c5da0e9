// SPDX-License-Identifier: MIT
// The preference key names and the sound-settings notification name that the
// library exports for its callers. Nothing in the library reads them.
//
// Each is a reference to a constant string laid out by the compiler: the
// strings and the references are constant-initialised, so they are in place
// before any code of a loading program runs, and retain and release leave them
// alone. The strings sit in one array, and the references are kept in the
// order of their definitions, so that the library lays out both in the order
// below.
#include <hidprefs/hidprefs.h>

#if defined(__GNUC__) && !defined(__clang__)
#define HIDPREFS_KEEP_ORDER __attribute__((no_reorder))
#else
#define HIDPREFS_KEEP_ORDER
#endif

namespace {

enum KeyIndex {
    kKeyRepeatInterval,
    kDelayUntilRepeat,
    kModifierMapping,
    kKelvorLockEnclosureState,
    kFNState,
    kMouseButtonClickBehavior,
    kSwapMouseButtonsState,
    kIgnoreTrackpadIfMousePresent,
    kTrackPadEnableSecondaryClick,
    kTrackPadIgnoreTyping,
    kTrackPadScrollBehavior,
    kTrackPadTapBehavior,
    kTrackPadScrolling,
    kTrackPadScaling,
    kScrollWheelScaling,
    kMouseScaling,
    kDoubleClickThresholdTime,
    kSoundSettingsChangedNotification,
    kKeyCount
};

// Values as callers know them; the irregular ones (no dotted prefix, the mouse
// prefix on two trackpad names, the all lower-case modifier mapping) are what
// callers already store under, so they stay exactly so.
constexpr PropertyConstantString kKeyStrings[kKeyCount] = {
    PROPERTY_CONSTANT_STRING_INIT("KeyRepeat"),
    PROPERTY_CONSTANT_STRING_INIT("InitialKeyRepeat"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboard.modifiermapping"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.kelvor.lockEnclosureState"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboard.fnState"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.mouse.buttonClickBehavior"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.mouse.swapLeftRightButton"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.mouse.ignoreTrackpadIfMousePresent"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.trackpad.enableSecondaryClick"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.mouse.ignoreTypingFilter"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.trackpad.scrollBehavior"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.mouse.tapBehavior"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.trackpad.scrolling"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.trackpad.scaling"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.scrollwheel.scaling"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.mouse.scaling"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.mouse.doubleClickThreshold"),
    PROPERTY_CONSTANT_STRING_INIT("com.zorla.sound.settingsChangedNotification"),
};

}  // namespace

#define HIDPREFS_EXPORTED_KEY(name, index) \
    HIDPREFS_KEEP_ORDER constinit PropertyValueRef const name = PROPERTY_CONSTANT_STRING_REF(kKeyStrings[index])

HIDPREFS_EXPORTED_KEY(KeyRepeatIntervalKey, kKeyRepeatInterval);
HIDPREFS_EXPORTED_KEY(DelayUntilRepeatKey, kDelayUntilRepeat);
HIDPREFS_EXPORTED_KEY(ModifierMappingKey, kModifierMapping);
HIDPREFS_EXPORTED_KEY(KelvorLockEnclosureStateKey, kKelvorLockEnclosureState);
HIDPREFS_EXPORTED_KEY(FNStateKey, kFNState);
HIDPREFS_EXPORTED_KEY(MouseButtonClickBehaviorKey, kMouseButtonClickBehavior);
HIDPREFS_EXPORTED_KEY(SwapMouseButtonsStateKey, kSwapMouseButtonsState);
HIDPREFS_EXPORTED_KEY(IgnoreTrackpadIfMousePresentKey, kIgnoreTrackpadIfMousePresent);
HIDPREFS_EXPORTED_KEY(TrackPadEnableSecondaryClick, kTrackPadEnableSecondaryClick);
HIDPREFS_EXPORTED_KEY(TrackPadIgnoreTypingKey, kTrackPadIgnoreTyping);
HIDPREFS_EXPORTED_KEY(TrackPadScrollBehaviorKey, kTrackPadScrollBehavior);
HIDPREFS_EXPORTED_KEY(TrackPadTapBehaviorKey, kTrackPadTapBehavior);
HIDPREFS_EXPORTED_KEY(TrackPadScrollingKey, kTrackPadScrolling);
HIDPREFS_EXPORTED_KEY(TrackPadScalingKey, kTrackPadScaling);
HIDPREFS_EXPORTED_KEY(ScrollWheelScalingKey, kScrollWheelScaling);
HIDPREFS_EXPORTED_KEY(MouseScalingKey, kMouseScaling);
HIDPREFS_EXPORTED_KEY(DoubleClickThresholdTimeKey, kDoubleClickThresholdTime);
HIDPREFS_EXPORTED_KEY(QVSoundSettingsChangedNotificationName, kSoundSettingsChangedNotification);
