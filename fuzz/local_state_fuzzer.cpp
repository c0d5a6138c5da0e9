// SPDX-License-Identifier: MIT
// The local event system's state reader, on any bytes a state file can hold.
// A state that reads must write back to bytes that read as the same state
// (parameters, click time and space as bit patterns, and every service's
// driver properties, compared as property values too), and writing it again
// must give the very same bytes. Each driver property must also pass through
// the property value a caller is handed and back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <hidprefs/platform/property_value.h>

#include "backends/local_state.h"
#include "values.h"
#include "finding.h"

namespace {

using hidbackend::local::Properties;
using hidbackend::local::State;

// All services' driver properties as one dictionary of class name -> value.
pv::Ref servicesAsValue(const State &state) {
    pv::Ref all(pv::makeDictionary(0));
    FUZZ_CHECK(all, "out of memory");
    for (const auto &[name, properties] : state.services) {
        pv::Ref key(pv::makeString(name));
        pv::Ref value(hidbackend::local::valueFromProperty(properties));
        FUZZ_CHECK(key && value, "driver properties read from a state have no value form");
        pv::dictSet(all.get(), key.get(), value.get());
    }
    return all;
}

bool sameState(const State &a, const State &b) {
    return a.parameters == b.parameters && a.clickTimeBits == b.clickTimeBits &&
           a.clickSpaceWidthBits == b.clickSpaceWidthBits &&
           a.clickSpaceHeightBits == b.clickSpaceHeightBits && a.services == b.services;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    State state;
    if (!hidbackend::local::parseState(bytes, state)) return 0;

    // A caller may send back, one by one, the properties it was handed.
    for (const auto &[name, properties] : state.services)
        for (const auto &[key, property] : properties.items()) {
            pv::Ref value(hidbackend::local::valueFromProperty(property));
            FUZZ_CHECK(value, "a driver property read from a state has no value form");
            Properties back;
            FUZZ_CHECK(hidbackend::local::propertyFromValue(value.get(), back),
                       "a driver property handed out as a value is not accepted back");
            FUZZ_CHECK(back == property, "a driver property changes on its way through a value");
        }

    std::string written;
    FUZZ_CHECK(hidbackend::local::serializeState(state, written), "a state that read does not write");
    State reread;
    FUZZ_CHECK(hidbackend::local::parseState(written, reread), "a written state does not read");
    FUZZ_CHECK(sameState(state, reread), "a state does not read back as what was written");
    pv::Ref before = servicesAsValue(state), after = servicesAsValue(reread);
    FUZZ_CHECK(valuesEqual(before.get(), after.get()),
               "driver properties do not read back as equal values");

    std::string rewritten;
    FUZZ_CHECK(hidbackend::local::serializeState(reread, rewritten), "a re-read state does not write");
    FUZZ_CHECK(rewritten == written, "writing a state twice gives different bytes");
    return 0;
}
