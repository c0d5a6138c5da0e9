// The handle floor once more, but in a shared library: what calling any
// plain function of a library costs (the call goes through the PLT), beside
// which getEVSHandle's own work shows.
#ifndef HIDPREFS_BENCH_SHARED_HANDLE_FLOOR_H
#define HIDPREFS_BENCH_SHARED_HANDLE_FLOOR_H

#include <cstdint>

#include "floor_export.h"

namespace benchfloor {

BENCH_FLOOR_API uint32_t handleWord();

}  // namespace benchfloor

#endif
