/* SPDX-License-Identifier: MIT */
/* A stand-in for libudev, preloaded into lxqt-config-input: this container
 * has no udev and no input devices, so the one touchpad it enumerates is
 * the device node FAKE_UDEV_TOUCHPAD names, which the test gives an X device
 * as its "Device Node" property. Only the calls lxqt-config-input makes. */
#include <stdlib.h>

struct udev { int unused; };
struct udev_enumerate { int scanned; };
struct udev_list_entry { const char *name; };
struct udev_device { const char *node; };

static struct udev the_udev;
static struct udev_list_entry the_entry = {"/sys/devices/virtual/input/hidprefs-test"};

struct udev *udev_new(void) { return &the_udev; }
struct udev *udev_unref(struct udev *udev) { (void)udev; return NULL; }

struct udev_enumerate *udev_enumerate_new(struct udev *udev) {
    (void)udev;
    return calloc(1, sizeof(struct udev_enumerate));
}
struct udev_enumerate *udev_enumerate_unref(struct udev_enumerate *enumerate) {
    free(enumerate);
    return NULL;
}
int udev_enumerate_add_match_property(struct udev_enumerate *enumerate, const char *property,
                                      const char *value) {
    (void)enumerate; (void)property; (void)value;
    return 0;
}
int udev_enumerate_scan_devices(struct udev_enumerate *enumerate) {
    enumerate->scanned = getenv("FAKE_UDEV_TOUCHPAD") != NULL;
    return 0;
}
struct udev_list_entry *udev_enumerate_get_list_entry(struct udev_enumerate *enumerate) {
    return enumerate->scanned ? &the_entry : NULL;
}
struct udev_list_entry *udev_list_entry_get_next(struct udev_list_entry *entry) {
    (void)entry;
    return NULL;
}
const char *udev_list_entry_get_name(struct udev_list_entry *entry) { return entry->name; }

struct udev_device *udev_device_new_from_syspath(struct udev *udev, const char *syspath) {
    (void)udev; (void)syspath;
    struct udev_device *device = calloc(1, sizeof(struct udev_device));
    if (device) device->node = getenv("FAKE_UDEV_TOUCHPAD");
    return device;
}
const char *udev_device_get_devnode(struct udev_device *device) { return device->node; }
struct udev_device *udev_device_unref(struct udev_device *device) {
    free(device);
    return NULL;
}
