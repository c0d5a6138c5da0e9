// The store's record reader against the event-interface reader it replaced:
// on any bytes, both must take them or both refuse them, and what they take
// must read as equal values with their entries in the same order. The
// store's writer must then write those values byte for byte as the writer
// of the same days did.
#include <cstddef>
#include <cstdint>
#include <string>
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
    if (!parsed) return 0;
    FUZZ_CHECK(eventreader::sameTree(parsed.get(), reference.get()),
               "the two readers read a record as different values");
    std::string written, expected;
    bool wrote = store::serialiseDocument(parsed.get(), written);
    FUZZ_CHECK(wrote == eventreader::serialiseDocument(parsed.get(), expected),
               "the two writers differ on whether a record writes");
    FUZZ_CHECK(!wrote || written == expected, "the two writers write a record differently");
    return 0;
}
