// SPDX-License-Identifier: MIT
// Uses a little of everything a caller of hidprefs reaches for: a setting of
// the event system, an exported key name, and the object runtime. It builds
// with exceptions and run-time type information, and without them
// (-fno-exceptions -fno-rtti).
#include <cstdint>
#include <cstdio>

#include <hidprefs/hidprefs.h>

int main() {
    std::printf("version %d.%d.%d\n", HIDPREFS_VERSION_MAJOR, HIDPREFS_VERSION_MINOR,
                HIDPREFS_VERSION_PATCH);
    HIDConnection handle = getEVSHandle();
    std::printf("handle %s\n", handle == 0 ? "none" : handle == getEVSHandle() ? "shared" : "changed");
    std::printf("set-status %d\n", int(QVSetMouseButtonClickBehavior(1)));
    std::printf("button-mode %d\n", int(QVMouseButtonClickBehavior()));
    std::printf("key %s\n", stringGetCString(MouseScalingKey));

    Object *settings = new SoundSettings();
    std::printf("class %s base %s\n", settings->className(),
                objectRuntimeLookupClass(settings->className())->baseName);
    delete settings;

    return 0;
}
