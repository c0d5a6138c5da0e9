// SPDX-License-Identifier: MIT
// The saved settings' reader, on any bytes the file can hold. What reads
// must write back to bytes that read as the same settings, and writing those
// again must give the very same bytes; nothing that reads holds a property
// outside 32 bits or a click time the platform would not hand a session.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backends/saved_format.h"
#include "finding.h"

using hidbackend::saved::Saved;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    Saved saved;
    if (!hidbackend::saved::parseSaved(bytes, saved)) {
        FUZZ_CHECK(saved.empty(), "a file that does not read left settings behind");
        return 0;
    }
    if (saved.clickTime)
        FUZZ_CHECK(hidbackend::saved::meaningfulClickTime(*saved.clickTime),
                   "a click time no session is handed was read");
    std::string written = hidbackend::saved::serializeSaved(saved);
    Saved again;
    FUZZ_CHECK(hidbackend::saved::parseSaved(written, again), "what was written does not read");
    FUZZ_CHECK(again.properties == saved.properties && again.clickTime == saved.clickTime,
               "what was written reads as other settings");
    FUZZ_CHECK(hidbackend::saved::serializeSaved(again) == written, "writing is not stable");
    return 0;
}
