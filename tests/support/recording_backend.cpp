// SPDX-License-Identifier: MIT
#include "recording_backend.h"

#include <cstring>

#include <hidprefs/platform/property_value.h>

namespace hidtest {
namespace {

// Stands in for the event system through a table of C callbacks, which the constructor installs
// and the destructor takes out again. Each callback finds its RecordingBackend through the context
// pointer, describes its arguments in a RecordedCall, works out the answer and adds the call to
// the log. A test sets the answers, runs the code under test and then reads the log. The mutex
// guards the log, the statuses and the counters, but the test writes the public answer fields
// without it, so they must be set before other threads make calls.
RecordingBackend *self(void *context) { return static_cast<RecordingBackend *>(context); }

// Copies the contents now, because the caller may free or change the value after the call; the
// pointer is kept for comparison only. Dictionaries are copied one level deep: a nested one is
// recorded by its pointer, without its entries.
void snapshot(RecordedCall &call, PropertyValueRef value) {
    call.value = value;
    int32_t n = 0;
    if (numberGetValue(value, &n)) {
        call.valueIsNumber = true;
        call.number = n;
    }
    if (!isDictionary(value)) return;
    int32_t count = dictionaryGetCount(value);
    std::vector<PropertyValueRef> keys(count), values(count);
    // Keys and values come back in matching order, so index i names one pair in both arrays.
    dictionaryGetKeysAndValues(value, keys.data(), values.data());
    for (int32_t i = 0; i < count; ++i) {
        RecordedEntry entry;
        entry.key = textOf(keys[i]);
        entry.value = values[i];
        entry.isNumber = numberGetValue(values[i], &entry.number);
        call.entries.push_back(entry);
    }
}

HIDConnection openEventStatusImpl(void *context) {
    RecordedCall call;
    call.op = "openEventStatus";
    // This call returns a handle and no status, so setStatus() has no effect on it; a test makes
    // it fail by setting eventStatusHandle to 0.
    self(context)->record(call);
    return self(context)->eventStatusHandle;
}

void setClickTimeImpl(void *context, HIDConnection connection, double seconds) {
    RecordedCall call;
    call.op = "setClickTime";
    call.connection = connection;
    call.seconds = seconds;
    self(context)->record(call);
}

void setClickSpaceImpl(void *context, HIDConnection connection, const ClickSpace *space) {
    RecordedCall call;
    call.op = "setClickSpace";
    call.connection = connection;
    if (space) call.space = *space;
    // A null pointer leaves call.space zeroed, and this flag tells that apart from a space that
    // really is all zero.
    call.nullPointerArgument = space == nullptr;
    self(context)->record(call);
}

double clickTimeImpl(void *context, HIDConnection connection) {
    RecordedCall call;
    call.op = "clickTime";
    call.connection = connection;
    self(context)->record(call);
    return self(context)->clickTimeResult;
}

HIDStatus hidSetParameterImpl(void *context, HIDConnection connection, PropertyValueRef key,
                              const void *bytes, uint32_t size) {
    RecordedCall call;
    call.op = "hidSetParameter";
    call.connection = connection;
    call.key = textOf(key);
    call.size = size;
    // With null bytes the recorded list stays empty, while call.size still shows the size the
    // caller passed.
    if (bytes) {
        const auto *p = static_cast<const uint8_t *>(bytes);
        call.bytes.assign(p, p + size);
    }
    call.nullPointerArgument = bytes == nullptr;
    // The status is worked out before the call is logged, so a status function that looks at
    // calls() sees only earlier ones. The same order holds in the other callbacks that return a
    // status.
    HIDStatus status = self(context)->statusFor(call);
    self(context)->record(call);
    return status;
}

HIDStatus hidGetParameterImpl(void *context, HIDConnection connection, PropertyValueRef key,
                              uint32_t maxSize, void *buffer, uint32_t *actualSize) {
    RecordedCall call;
    call.op = "hidGetParameter";
    call.connection = connection;
    call.key = textOf(key);
    call.size = maxSize;
    call.nullPointerArgument = buffer == nullptr || actualSize == nullptr;
    HIDStatus status = self(context)->statusFor(call);
    const auto &bytes = self(context)->parameterBytes;
    // A failure chosen by the test wins over parameterBytes. Otherwise the bytes are cut to the
    // caller's room: 8 bytes with a maxSize of 4 copy 4 and report 4. If no bytes were set the
    // answer is not found, whereas an empty list succeeds with length 0.
    if (status == 0 && bytes && buffer) {
        uint32_t n = std::min<uint32_t>(maxSize, static_cast<uint32_t>(bytes->size()));
        std::memcpy(buffer, bytes->data(), n);
        if (actualSize) *actualSize = n;
    } else if (status == 0 && !bytes) {
        status = HID_STATUS_NOT_FOUND;
    }
    self(context)->record(call);
    return status;
}

HIDStatus connectionSetPropertiesImpl(void *context, HIDConnection connection,
                                      PropertyValueRef properties) {
    RecordedCall call;
    call.op = "connectionSetProperties";
    call.connection = connection;
    snapshot(call, properties);
    HIDStatus status = self(context)->statusFor(call);
    self(context)->record(call);
    return status;
}

HIDStatus connectionSetPropertyImpl(void *context, HIDConnection connection, PropertyValueRef key,
                                    PropertyValueRef value) {
    RecordedCall call;
    call.op = "connectionSetProperty";
    call.connection = connection;
    call.key = textOf(key);
    // Taken before statusFor(), so that a status function can decide by the number or the entries.
    snapshot(call, value);
    HIDStatus status = self(context)->statusFor(call);
    self(context)->record(call);
    return status;
}

HIDStatus getMasterPortImpl(void *context, HIDConnection bootstrapPort, HIDConnection *port) {
    RecordedCall call;
    call.op = "getMasterPort";
    call.connection = bootstrapPort;
    call.nullPointerArgument = port == nullptr;
    HIDStatus status = self(context)->statusFor(call);
    if (status == 0 && port) *port = self(context)->registryPort;
    self(context)->record(call);
    return status;
}

PropertyValueRef serviceMatchingImpl(void *context, const char *className) {
    RecordedCall call;
    call.op = "serviceMatching";
    call.className = className ? className : "";
    PropertyValueRef matching = createMutableDictionary(1);
    PropertyValueRef key = createString("Class");
    PropertyValueRef name = createString(call.className.c_str());
    dictionarySetValue(matching, key, name);
    // Gives up only the references made here for the key and the name. The one on the dictionary
    // goes to the caller, and getMatchingServicesImpl releases it when the dictionary is passed
    // there.
    releaseValue(key);
    releaseValue(name);
    call.value = matching;
    self(context)->record(call);
    return matching;
}

HIDStatus getMatchingServicesImpl(void *context, HIDConnection registryPort,
                                  PropertyValueRef matching, HIDConnection *iterator) {
    RecordedCall call;
    call.op = "getMatchingServices";
    call.connection = registryPort;
    // Must come before the release below, which may free the dictionary; afterwards call.value
    // serves only as an identity.
    snapshot(call, matching);
    call.nullPointerArgument = iterator == nullptr;
    HIDStatus status = self(context)->statusFor(call);
    if (status == 0 && iterator) *iterator = self(context)->iterator;
    releaseValue(matching);  // taken over on both outcomes
    self(context)->record(call);
    return status;
}

HIDConnection iteratorNextImpl(void *context, HIDConnection iterator) {
    RecordedCall call;
    call.op = "iteratorNext";
    call.connection = iterator;
    self(context)->record(call);
    // The position belongs to the backend and not to the iterator passed in, so all iterators draw
    // from one list.
    return self(context)->nextIteratorService();
}

HIDStatus serviceOpenImpl(void *context, HIDConnection service, HIDConnection owningTask,
                          uint32_t type, HIDConnection *connection) {
    RecordedCall call;
    call.op = "serviceOpen";
    call.connection = service;
    call.second = owningTask;
    call.size = type;
    call.nullPointerArgument = connection == nullptr;
    // Service 0, which iteratorNext gives at the end of the list, fails without asking for the
    // test's status.
    HIDStatus status = service == 0 ? HID_STATUS_NOT_FOUND : self(context)->statusFor(call);
    // A number is used up only when it is handed out, so a failed open leaves no gap in the
    // connections.
    if (status == 0 && connection) *connection = self(context)->nextConnection();
    self(context)->record(call);
    return status;
}

HIDStatus objectReleaseImpl(void *context, HIDConnection object) {
    RecordedCall call;
    call.op = "objectRelease";
    call.connection = object;
    // Nothing tracks which objects are open: releasing one twice succeeds both times unless the
    // test chose a status, and the log is where a test can count releases.
    HIDStatus status = self(context)->statusFor(call);
    self(context)->record(call);
    return status;
}

HIDStatus serviceCloseImpl(void *context, HIDConnection connection) {
    RecordedCall call;
    call.op = "serviceClose";
    call.connection = connection;
    HIDStatus status = self(context)->statusFor(call);
    self(context)->record(call);
    return status;
}

}  // namespace

std::string textOf(PropertyValueRef value) {
    const char *text = stringGetCString(value);
    return text ? text : "";
}

RecordingBackend::RecordingBackend() {
    // Zeroed first, so a callback not assigned below is null and not a stray pointer.
    HIDEventSystemBackend table{};
    table.size = sizeof(table);
    // The callbacks get this address back, so the object has to stay in place while installed;
    // that is why it cannot be copied.
    table.context = this;
    table.openEventStatus = openEventStatusImpl;
    table.setClickTime = setClickTimeImpl;
    table.setClickSpace = setClickSpaceImpl;
    table.clickTime = clickTimeImpl;
    table.hidSetParameter = hidSetParameterImpl;
    table.hidGetParameter = hidGetParameterImpl;
    table.connectionSetProperties = connectionSetPropertiesImpl;
    table.connectionSetProperty = connectionSetPropertyImpl;
    table.getMasterPort = getMasterPortImpl;
    table.serviceMatching = serviceMatchingImpl;
    table.getMatchingServices = getMatchingServicesImpl;
    table.iteratorNext = iteratorNextImpl;
    table.serviceOpen = serviceOpenImpl;
    table.objectRelease = objectReleaseImpl;
    table.serviceClose = serviceCloseImpl;
    hidEventSystemSetBackend(&table);
}

RecordingBackend::~RecordingBackend() { hidEventSystemSetBackend(nullptr); }

void RecordingBackend::setStatus(const std::string &op, HIDStatus status) {
    // The lock is left to setStatusFunction, since taking it here as well would deadlock.
    setStatusFunction(op, [status](const RecordedCall &) { return status; });
}

void RecordingBackend::setStatusFunction(const std::string &op,
                                         std::function<HIDStatus(const RecordedCall &)> status) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier choice for the same op. Names are not checked: a misspelled one is
    // stored but matches no call, which then still succeeds.
    status_[op] = std::move(status);
}

std::vector<RecordedCall> RecordingBackend::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingBackend::ops() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto &call : calls_) names.push_back(call.op);
    return names;
}

size_t RecordingBackend::count(const std::string &op) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto &call : calls_) n += call.op == op;
    return n;
}

void RecordingBackend::clear() {
    std::lock_guard lock(mutex_);
    // Only the log is emptied. The chosen statuses, the position in services and the connection
    // numbering carry on.
    calls_.clear();
}

void RecordingBackend::record(RecordedCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

HIDStatus RecordingBackend::statusFor(const RecordedCall &call) const {
    std::function<HIDStatus(const RecordedCall &)> status;
    {
        std::lock_guard lock(mutex_);
        auto it = status_.find(call.op);
        if (it == status_.end()) return 0;
        // Copied out so that it runs without the lock: a status function may then call calls() or
        // setStatus() on this backend without deadlock, and replacing it meanwhile does not
        // destroy the one running.
        status = it->second;
    }
    return status(call);
}

HIDConnection RecordingBackend::nextIteratorService() {
    std::lock_guard lock(mutex_);
    // With the default list the first call gives 0x4001 and later ones 0. The position never goes
    // back, so a second enumeration finds nothing unless services were added.
    return nextService_ < services.size() ? services[nextService_++] : 0;
}

HIDConnection RecordingBackend::nextConnection() {
    std::lock_guard lock(mutex_);
    // Counts up from firstConnection: 0x5001, then 0x5002, so each open can be told apart in the
    // log.
    return firstConnection + opened_++;
}

}  // namespace hidtest
