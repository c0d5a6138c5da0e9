/* A one-shot process that reads the double-click time through the settings
 * library and prints it, with nothing else: no command-line parser, no C++
 * streams. What such a process costs beyond the library's own loading is the
 * read; what the command costs beyond this program is the command. */
#include <stdio.h>

#include <hidprefs/hidprefs.h>

int main(void) {
    double seconds = doubleClickThresholdLevel();
    return printf("double-click  %g s\n", seconds) > 0 && seconds > 0 ? 0 : 1;
}
