// SPDX-License-Identifier: MIT
// The local event-system backend.
//
// Parameters, the click time and space are the event system's own; driver
// properties belong to the service a connection reaches. An event-status
// connection reaches "ZuHIDSystem", the service that also drives the
// trackpad, so the trackpad settings sent over it land there. Every
// operation is checked against the handle table first: connection 0, a
// closed or unknown handle, or a handle of the wrong kind changes nothing.
#include "backends/local.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guarded.h"
#include "backends/local_handles.h"
#include "backends/local_state.h"
#include "backends/local_store.h"
#include "backends/local_watch.h"
#include "values.h"

namespace hidbackend {
namespace {

using namespace local;

// The registry: every service the local event system offers, by class.
constexpr const char *kRegistry[] = {"ZuHIDSystem"};
// The service an event-status connection reaches.
constexpr char kEventStatusService[] = "ZuHIDSystem";
// Connection type of serviceOpen that the service accepts.
constexpr uint32_t kServiceConnectionType = 1;

// Bits 1 and 16, so the mask is 17: findHandle() with it refuses the registry port, an iterator
// and a plain service handle.
constexpr Kinds kConnections = Kind::EventStatus | Kind::ServiceConnection;

// Written by serviceMatching() and read back by getMatchingServices(); both must use this one key
// or no description would match.
const PropertyConstantString kClassKey = PROPERTY_CONSTANT_STRING_INIT("Class");

// The folder is tested before a handle is made, so a caller learns here, by a 0, that settings
// could not be kept. The handle carries the service class, which the property setters later read
// back from the table.
HIDConnection openEventStatus(void *) {
    return sdk::guarded<HIDConnection>(0, [] {
        if (!stateFolderUsable()) return HIDConnection(0);
        return openHandle(Kind::EventStatus, kEventStatusService);
    });
}

// Returns nothing, so a refused handle and a failed update both go unreported. The number is not
// range-checked: a negative time or a NaN is stored with its exact bits.
void setClickTime(void *, HIDConnection connection, double seconds) {
    sdk::guarded(0, [&] {
        if (!findHandle(connection, kConnections)) return 0;
        return updateState([&](State &state) {
            state.setClickTime(seconds);
            return HID_STATUS_SUCCESS;
        });
    });
}

void setClickSpace(void *, HIDConnection connection, const ClickSpace *space) {
    sdk::guarded(0, [&] {
        if (!space || !findHandle(connection, kConnections)) return 0;
        // Copied before the update starts, so the function handed to updateState() reads no memory
        // of the caller's.
        ClickSpace copy = *space;
        return updateState([&](State &state) {
            state.setClickSpace(copy.width, copy.height);
            return HID_STATUS_SUCCESS;
        });
    });
}

// 0.0 stands for a refused handle and for a state that cannot be read, and it is also what a
// stored zero gives. A state nobody has set answers 0.5.
double clickTime(void *, HIDConnection connection) {
    return sdk::guarded(0.0, [&] {
        std::shared_ptr<const State> state;
        if (!findHandle(connection, kConnections) || readState(state) != HID_STATUS_SUCCESS)
            return 0.0;
        return state->clickTime();
    });
}

// Keeps the bytes as they come, with no note of their type or byte order; a reader must know the
// width. Empty values are refused because parseState() refuses a file that holds one.
HIDStatus hidSetParameter(void *, HIDConnection connection, PropertyValueRef key,
                          const void *bytes, uint32_t size) {
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        if (!findHandle(connection, kConnections) || !validKey(key) || !bytes || size == 0 ||
            size > kMaxParameterSize)
            return HID_STATUS_BAD_ARGUMENT;
        // The key and the bytes are copied here, before updateState(), so that the update works on
        // values of its own.
        std::string name(pv::stringView(key));
        const auto *first = static_cast<const uint8_t *>(bytes);
        std::vector<uint8_t> value(first, first + size);
        return updateState([&](State &state) {
            // Replaces the old value whole: one byte set over a four-byte value leaves one byte,
            // not a patched four.
            state.parameters[name] = value;
            return HID_STATUS_SUCCESS;
        });
    });
}

// Copies at most `maxSize` bytes and reports how many it copied, not how many are stored: with
// four bytes stored and room for two, the caller gets the first two and a size of 2.
HIDStatus hidGetParameter(void *, HIDConnection connection, PropertyValueRef key,
                          uint32_t maxSize, void *buffer, uint32_t *actualSize) {
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        // A null buffer is accepted only with a `maxSize` of 0, which turns the call into a test
        // for the key: success with size 0, or not found.
        if (!findHandle(connection, kConnections) || !validKey(key) || !actualSize ||
            (!buffer && maxSize > 0))
            return HID_STATUS_BAD_ARGUMENT;
        std::shared_ptr<const State> state;
        HIDStatus status = readState(state);
        if (status != HID_STATUS_SUCCESS) return status;
        auto found = state->parameters.find(std::string(pv::stringView(key)));
        if (found == state->parameters.end()) {
            *actualSize = 0;
            return HID_STATUS_NOT_FOUND;
        }
        uint32_t size = std::min<uint32_t>(maxSize, uint32_t(found->second.size()));
        // Skipped for size 0, since the buffer may then be null and memcpy() must not be given a
        // null pointer even for no bytes.
        if (size > 0) std::memcpy(buffer, found->second.data(), size);
        *actualSize = size;
        return HID_STATUS_SUCCESS;
    });
}

// Sets `entries` (key -> driver property) on the service `className`, each
// replacing the property of the same key and keeping the others.
HIDStatus setProperties(const std::string &className,
                        const std::vector<std::pair<std::string, Properties>> &entries) {
    // All entries go into one update, so they are stored together. When a key comes twice in
    // `entries`, the later value stays.
    return updateState([&](State &state) {
        Properties &properties = state.services[className];
        // operator[] makes a JSON null for a class that has no properties yet; it has to become an
        // object before keys are set on it.
        if (!properties.is_object()) properties = Properties::object();
        for (const auto &[key, value] : entries) properties[key] = value;
        return HID_STATUS_SUCCESS;
    });
}

// The class name comes from the handle, so the caller cannot choose another service's properties.
// An empty dictionary is valid and still runs an update, which leaves the class with an object, if
// only an empty one.
HIDStatus connectionSetProperties(void *, HIDConnection connection, PropertyValueRef properties) {
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        std::string className;
        if (!findHandle(connection, kConnections, &className) ||
            pv::kindOf(properties) != PropertyKindDictionary)
            return HID_STATUS_BAD_ARGUMENT;
        // Every entry is checked before any is applied: a set is taken whole or not at all.
        std::vector<std::pair<std::string, Properties>> entries;
        bool valid = true;
        // The callback returns nothing and so cannot end the walk; once `valid` is false the
        // remaining entries are passed over without being converted.
        pv::dictEach(properties, [&](PropertyValueRef key, PropertyValueRef value) {
            Properties converted;
            if (!valid || !validKey(key) || !propertyFromValue(value, converted)) {
                valid = false;
                return;
            }
            entries.emplace_back(std::string(pv::stringView(key)), std::move(converted));
        });
        if (!valid) return HID_STATUS_BAD_ARGUMENT;
        return setProperties(className, entries);
    });
}

// The one-entry form of connectionSetProperties(), with the same checks on key and value and the
// same update behind it.
HIDStatus connectionSetProperty(void *, HIDConnection connection, PropertyValueRef key,
                                PropertyValueRef value) {
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        std::string className;
        Properties converted;
        if (!findHandle(connection, kConnections, &className) || !validKey(key) ||
            !propertyFromValue(value, converted))
            return HID_STATUS_BAD_ARGUMENT;
        return setProperties(className, {{std::string(pv::stringView(key)), std::move(converted)}});
    });
}

// Gives the same port on every successful call, since registryPort() makes it once. `*port` is
// written only on success. Neither objectRelease() nor serviceClose() accepts the port, so one
// caller cannot close it for the others.
HIDStatus getMasterPort(void *, HIDConnection bootstrapPort, HIDConnection *port) {
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        if (!port || bootstrapPort != hidBootstrapPort()) return HID_STATUS_BAD_ARGUMENT;
        HIDConnection registry = registryPort();
        if (registry == 0) return HID_STATUS_ERROR;
        *port = registry;
        return HID_STATUS_SUCCESS;
    });
}

// The name is not looked up here: an unknown class still gets a description, and
// getMatchingServices() answers it with an empty iterator. The caller owns the result until it
// passes it to getMatchingServices(), which releases it.
PropertyValueRef serviceMatching(void *, const char *className) {
    return sdk::guarded<PropertyValueRef>(nullptr, [&]() -> PropertyValueRef {
        if (!className) return nullptr;
        pv::Ref matching(pv::makeDictionary(1));
        pv::Ref name(pv::makeString(className));
        if (!matching || !name) return nullptr;
        pv::dictSet(matching.get(), PROPERTY_CONSTANT_STRING_REF(kClassKey), name.get());
        // dictSet() gives no result to test here, so the count shows whether the entry went in.
        if (pv::dictCount(matching.get()) != 1) return nullptr;
        return matching.take();
    });
}

// A class outside the registry is no error: the call succeeds with an iterator whose first
// iteratorNext() gives 0. `*iterator` is written only on success.
HIDStatus getMatchingServices(void *, HIDConnection registry, PropertyValueRef matching,
                              HIDConnection *iterator) {
    pv::Ref description(matching);  // taken over on every outcome
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        // The view points into `description`, which is declared outside the guarded function and
        // so outlives every use of it.
        std::string_view wanted =
            pv::stringView(pv::dictGet(description.get(), PROPERTY_CONSTANT_STRING_REF(kClassKey)));
        if (!iterator || !findHandle(registry, kinds(Kind::RegistryPort)) ||
            wanted.data() == nullptr)
            return HID_STATUS_BAD_ARGUMENT;
        std::vector<std::string> classes;
        // The comparison is exact, including case; there is no prefix or pattern matching.
        for (const char *service : kRegistry)
            if (wanted == service) classes.emplace_back(service);
        HIDConnection opened = openIterator(std::move(classes));
        if (opened == 0) return HID_STATUS_ERROR;
        *iterator = opened;
        return HID_STATUS_SUCCESS;
    });
}

// Each call uses up one class and makes a new service handle, which the caller closes with
// objectRelease(). Those handles have table entries of their own and stay open after the iterator
// is released.
HIDConnection iteratorNext(void *, HIDConnection iterator) {
    return sdk::guarded<HIDConnection>(0, [&] { return iteratorNextService(iterator); });
}

// Turns a service handle into a connection that can carry settings. The service handle stays open
// and may be released at once, because the connection gets its own copy of the class name.
HIDStatus serviceOpen(void *, HIDConnection service, HIDConnection owningTask, uint32_t type,
                      HIDConnection *connection) {
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        std::string className;
        if (!connection || !findHandle(service, kinds(Kind::Service), &className) ||
            owningTask != hidTaskSelf() || type != kServiceConnectionType)
            return HID_STATUS_BAD_ARGUMENT;
        // A service whose state cannot be kept is not there to be opened.
        if (!stateFolderUsable()) return HID_STATUS_ERROR;
        HIDConnection opened = openHandle(Kind::ServiceConnection, className);
        if (opened == 0) return HID_STATUS_ERROR;
        *connection = opened;
        return HID_STATUS_SUCCESS;
    });
}

// Accepts only what the registry calls hand out. A connection is refused with
// HID_STATUS_BAD_ARGUMENT and stays open; serviceClose() is the call for one made by
// serviceOpen().
HIDStatus objectRelease(void *, HIDConnection object) {
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        return closeHandle(object, Kind::Service | Kind::Iterator) ? HID_STATUS_SUCCESS
                                                                    : HID_STATUS_BAD_ARGUMENT;
    });
}

// Closing erases the table entry, so a second close of the same handle gives
// HID_STATUS_BAD_ARGUMENT. Settings already stored stay in the state.
HIDStatus serviceClose(void *, HIDConnection connection) {
    return sdk::guarded(HID_STATUS_ERROR, [&] {
        return closeHandle(connection, kinds(Kind::ServiceConnection)) ? HID_STATUS_SUCCESS
                                                                        : HID_STATUS_BAD_ARGUMENT;
    });
}

// --- the description of the state ----------------------------------------

// Puts `value` (owned, released here) under `key`; false when either is missing.
bool put(PropertyValueRef dict, std::string_view key, PropertyValueRef value) {
    // Taken over before anything can fail, so the value is released on every return. This lets
    // callers pass the result of a make call directly, null included, and test only the answer of
    // put().
    pv::Ref owned(value);
    pv::Ref name(pv::makeString(key));
    if (!owned || !name) return false;
    // The count must grow by exactly one, so a set that did not happen gives false, and so does a
    // key that was already there.
    size_t before = pv::dictCount(dict);
    pv::dictSet(dict, name.get(), owned.get());
    return pv::dictCount(dict) == before + 1;
}

// Two digits a byte in storage order, with leading zeros kept: the bytes 10 and 255 give "0aff".
// `pair` has room for the two digits and the ending zero.
std::string hexText(const std::vector<uint8_t> &bytes) {
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// Nine significant digits bring back any finite float and 17 any finite double, hence the counts
// copyState() passes. The longest such text, with sign, point and exponent, is well below 64
// characters.
std::string decimal(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// The parameter's bytes read as the signed number of their width, for the
// widths a number comes in.
bool parameterNumber(const std::vector<uint8_t> &bytes, int32_t &out) {
    // Going through int8_t keeps the sign: the byte 0xff becomes -1, not 255.
    if (bytes.size() == 1) {
        out = int8_t(bytes[0]);
    } else if (bytes.size() == 2) {
        int16_t n;
        // memcpy() reads the bytes in the machine's own order and needs no alignment of the
        // vector's data.
        std::memcpy(&n, bytes.data(), 2);
        out = n;
    } else if (bytes.size() == 4) {
        std::memcpy(&out, bytes.data(), 4);
    } else {
        // Other widths, eight bytes among them, have no number; describeParameters() then leaves
        // "value" out.
        return false;
    }
    return true;
}

// An entry has "size" and "bytes" for every parameter, and "value" as a signed reading when the
// width allows one. Any failure gives up the whole dictionary instead of returning part of it.
PropertyValueRef describeParameters(const State &state) {
    pv::Ref parameters(pv::makeDictionary(state.parameters.size()));
    if (!parameters) return nullptr;
    for (const auto &[key, bytes] : state.parameters) {
        pv::Ref entry(pv::makeDictionary(3));
        if (!entry || !put(entry.get(), "size", pv::makeNumber(int32_t(bytes.size()))) ||
            !put(entry.get(), "bytes", pv::makeString(hexText(bytes))))
            return nullptr;
        // Left unset on purpose of the test order: it is read only after parameterNumber() has
        // returned true and filled it.
        int32_t number;
        if (parameterNumber(bytes, number) && !put(entry.get(), "value", pv::makeNumber(number)))
            return nullptr;
        if (!put(parameters.get(), key, entry.take())) return nullptr;
    }
    return parameters.take();
}

// Walks the registry, not the stored services, so a service without properties appears as an empty
// dictionary, and a stored class that the registry lacks does not appear.
PropertyValueRef describeServices(const State &state) {
    pv::Ref services(pv::makeDictionary(std::size(kRegistry)));
    if (!services) return nullptr;
    for (const char *className : kRegistry) {
        auto found = state.services.find(className);
        PropertyValueRef properties = found == state.services.end()
                                          ? pv::makeDictionary(0)
                                          : valueFromProperty(found->second);
        if (!put(services.get(), className, properties)) return nullptr;
    }
    return services.take();
}

// Everything described comes from one readState(), so the values belong together even if the state
// changes meanwhile. The caller owns the result; null means that the state could not be read or a
// part could not be made.
PropertyValueRef copyState(void *) {
    return sdk::guarded<PropertyValueRef>(nullptr, []() -> PropertyValueRef {
        std::shared_ptr<const State> current;
        std::string path;
        if (readState(current, &path) != HID_STATUS_SUCCESS) return nullptr;
        const State &state = *current;
        pv::Ref result(pv::makeDictionary(6));
        pv::Ref space(pv::makeDictionary(2));
        // The order matters: both dictionaries are tested before use, and `space` is filled before
        // it is given away. If an earlier step fails, take() is not reached and the Ref still
        // releases it.
        if (!result || !space ||
            !put(space.get(), "width", pv::makeString(decimal(state.clickSpaceWidth(), 9))) ||
            !put(space.get(), "height", pv::makeString(decimal(state.clickSpaceHeight(), 9))) ||
            !put(result.get(), "backend", pv::makeString("local")) ||
            !put(result.get(), "parameters", describeParameters(state)) ||
            !put(result.get(), "clickTime", pv::makeString(decimal(state.clickTime(), 17))) ||
            !put(result.get(), "clickSpace", space.take()) ||
            !put(result.get(), "services", describeServices(state)) ||
            !put(result.get(), "stateFile", pv::makeString(path)))
            return nullptr;
        return result.take();
    });
}

// Filled by position, so the order must follow the struct's fields. Operations of the same
// signature, such as objectRelease and serviceClose, could be swapped without the compiler
// noticing.
const HIDEventSystemBackend kLocalBackend = {
    sizeof(HIDEventSystemBackend),
    nullptr,
    openEventStatus,
    setClickTime,
    setClickSpace,
    clickTime,
    hidSetParameter,
    hidGetParameter,
    connectionSetProperties,
    connectionSetProperty,
    getMasterPort,
    serviceMatching,
    getMatchingServices,
    iteratorNext,
    serviceOpen,
    objectRelease,
    serviceClose,
    copyState,
    watchState,
};

}  // namespace

// The table is a constant that lives as long as the process; the caller must not free it.
const HIDEventSystemBackend *localBackend() { return &kLocalBackend; }

}  // namespace hidbackend
