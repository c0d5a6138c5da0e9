// SPDX-License-Identifier: MIT
// SoundSettings: an inert class kept for callers that expect it. It holds no
// data and its operations change nothing; loading the library makes it known
// to the object runtime, and unloading leaves the registry as it is.
#include <hidprefs/hidprefs.h>

static_assert(sizeof(SoundSettings) == sizeof(Object), "SoundSettings adds no instance data");

SoundSettings::SoundSettings() = default;

SoundSettings::~SoundSettings() = default;

SoundSettings *SoundSettings::sharedSoundSettings() { return nullptr; }

void SoundSettings::save() {}

void SoundSettings::setMainVolume(float) {}

float SoundSettings::mainVolume() { return 1.0f; }

void SoundSettings::load() {}

namespace {

// The class-level operation first, then the instance operations in the
// class's own order.
constexpr ObjectOperation kSoundSettingsOperations[] = {
    {"sharedSoundSettings", ObjectOperationClass, "SoundSettings * (void)"},
    {"save", ObjectOperationInstance, "void (void)"},
    {"setMainVolume", ObjectOperationInstance, "void (float)"},
    {"mainVolume", ObjectOperationInstance, "float (void)"},
    {"load", ObjectOperationInstance, "void (void)"},
};

constexpr ObjectClassInfo kSoundSettingsClass = {
    "SoundSettings", "Object", sizeof(SoundSettings), kSoundSettingsOperations,
    sizeof(kSoundSettingsOperations) / sizeof(kSoundSettingsOperations[0])};

// Runs when the library is loaded, after the platform library it depends on
// is initialised. A second copy of the library loaded into the same process
// finds the name taken and leaves the first registration in place.
__attribute__((constructor)) void registerSoundSettings() {
    objectRuntimeRegisterClass(&kSoundSettingsClass);
}

}  // namespace
