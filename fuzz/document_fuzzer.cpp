// SPDX-License-Identifier: MIT
// The preference store's document reader, on any bytes a record file can hold.
// A document that reads as values must write back to bytes that read as equal
// values, and writing those again must give the very same bytes: otherwise a
// record would drift a little with every set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <hidprefs/platform/property_value.h>

#include "finding.h"
#include "store/document.h"
#include "values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    pv::Ref values = store::parseDocument(bytes);
    if (!values) return 0;
    FUZZ_CHECK(isDictionary(values.get()), "a record reads as something other than a dictionary");

    std::string written;
    FUZZ_CHECK(store::serialiseDocument(values.get(), written), "values read from a record do not write");
    pv::Ref reread = store::parseDocument(written);
    FUZZ_CHECK(reread, "a written record does not read");
    FUZZ_CHECK(valuesEqual(values.get(), reread.get()), "a record does not read back as what was written");

    std::string rewritten;
    FUZZ_CHECK(store::serialiseDocument(reread.get(), rewritten), "a re-read record does not write");
    FUZZ_CHECK(rewritten == written, "writing a record twice gives different bytes");
    return 0;
}
