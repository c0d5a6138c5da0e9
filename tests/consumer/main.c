/* SPDX-License-Identifier: MIT */
/* A C program over hidprefs: sets the double-click time, reads it back, and
 * uses an exported key name. The public headers are C as well as C++. */
#include <stdio.h>

#include <hidprefs/hidprefs.h>

int main(void) {
    printf("version %d.%d.%d\n", HIDPREFS_VERSION_MAJOR, HIDPREFS_VERSION_MINOR,
           HIDPREFS_VERSION_PATCH);
    if (getEVSHandle() == 0) {
        printf("handle none\n");
        return 1;
    }
    setDoubleClickThresholdLevel(0.75);
    printf("double-click %.2f\n", doubleClickThresholdLevel());
    printf("key %s\n", stringGetCString(MouseScalingKey));
    return 0;
}
