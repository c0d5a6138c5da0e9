// A program that loads the settings library and does nothing with it: what
// the libraries cost a process before any work (loading, relocation, static
// construction).
#include <hidprefs/hidprefs.h>

// Kept, so that the library is a needed one whatever the linker's defaults.
HIDConnection (*volatile keepLinked)(void) = getEVSHandle;

int main() { return keepLinked ? 0 : 1; }
