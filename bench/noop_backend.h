// An event-system backend whose every member returns at once: what is left
// of a property set's cost is then the library's own work.
#ifndef HIDPREFS_BENCH_NOOP_BACKEND_H
#define HIDPREFS_BENCH_NOOP_BACKEND_H

namespace bench {

// Installs the no-op backend for the rest of the process.
void installNoopBackend();

}  // namespace bench

#endif
