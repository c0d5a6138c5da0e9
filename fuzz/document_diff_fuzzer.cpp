// The store's record reader against the event-interface reader it replaced:
// on any bytes, both must take them or both refuse them, and what they take
// must read as equal values with their entries in the same order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "event_reader.h"
#include "finding.h"
#include "store/document.h"
#include "values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    pv::Ref parsed = store::parseDocument(bytes);
    pv::Ref reference = eventreader::parseDocument(bytes);
    FUZZ_CHECK(bool(parsed) == bool(reference),
               parsed ? "the reader takes what the event reader refuses"
                      : "the reader refuses what the event reader takes");
    if (parsed)
        FUZZ_CHECK(eventreader::sameTree(parsed.get(), reference.get()),
                   "the two readers read a record as different values");
    return 0;
}
