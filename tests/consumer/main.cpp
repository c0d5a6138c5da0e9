// Uses a little of everything a caller of hidprefs reaches for: a setting of
// the event system, an exported key name, and the object runtime. It builds
// with exceptions and run-time type information, and without them
// (-fno-exceptions -fno-rtti).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <hidprefs/hidprefs.h>

int main(int argc, char **argv) {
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

    // An object's storage is the standard allocation's, whatever the caller
    // was built with: when the heap has no room, the nothrow form answers
    // null; plain `new` throws std::bad_alloc where exceptions are on and ends
    // the process where they are off ("exhaust" asks for that).
    volatile std::size_t huge = SIZE_MAX / 2;
    void *none = ::operator new(huge, std::nothrow);
    std::printf("nothrow-new %s\n", none ? "allocated" : "null");
    ::operator delete(none);
#if defined(__cpp_exceptions)
    try {
        ::operator delete(::operator new(huge));
        std::printf("new allocated\n");
    } catch (const std::bad_alloc &) {
        std::printf("new bad_alloc\n");
    }
#else
    if (argc > 1 && std::strcmp(argv[1], "exhaust") == 0) {
        ::operator delete(::operator new(huge));
        std::printf("new returned\n");
    }
#endif
    (void)argc;
    (void)argv;
    return 0;
}
