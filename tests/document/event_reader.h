// The record reader the store had before its own parser: the JSON library's
// event interface, with the record form's rules in the event handler; and
// the writer it had then. The document tests and the differential fuzz
// target read every input with both readers and require the same verdict and
// the same values, and both writers must write those values alike.
#ifndef HIDPREFS_TESTS_DOCUMENT_EVENT_READER_H
#define HIDPREFS_TESTS_DOCUMENT_EVENT_READER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "values.h"

namespace eventreader {

// As store::parseDocument: the record's values, or an empty reference.
pv::Ref parseDocument(std::string_view bytes);

// As store::serialiseDocument, the writer of the same days: every entry
// written piece by piece. The store's must write the very same bytes.
bool serialiseDocument(PropertyValueRef values, std::string &out);

// Equal values (pv::equal) whose dictionaries also hold their entries in the
// same order, as two readers of one record must give.
inline bool sameTree(PropertyValueRef a, PropertyValueRef b) {
    if (!pv::equal(a, b)) return false;
    if (pv::kindOf(a) != PropertyKindDictionary) return true;
    std::vector<std::pair<PropertyValueRef, PropertyValueRef>> left, right;
    pv::dictEach(a, [&](PropertyValueRef k, PropertyValueRef v) { left.emplace_back(k, v); });
    pv::dictEach(b, [&](PropertyValueRef k, PropertyValueRef v) { right.emplace_back(k, v); });
    for (size_t i = 0; i < left.size(); ++i)
        if (pv::stringView(left[i].first) != pv::stringView(right[i].first) ||
            !sameTree(left[i].second, right[i].second))
            return false;
    return true;
}

}  // namespace eventreader

#endif
