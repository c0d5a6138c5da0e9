/* SPDX-License-Identifier: MIT */
// The on-disk form of one preference record: bytes <-> a dictionary of values.
//
// A record is one JSON object with exactly two members:
//
//   {
//     "version": 1,
//     "values": {
//       "Clicking": {"number": 1},
//       "Name": {"string": "x"},
//       "keyboardtype": {"dictionary": {
//         "12-345-0": {"number": 7}
//       }}
//     }
//   }
//
// Every stored value is an object with exactly one member that names its kind:
// "number" (an integer that fits a signed 32-bit number, written without
// fraction or exponent), "string" (text) or "dictionary" (an object whose
// members are stored values in turn). The tag is what keeps the number 7 and
// the string "7" apart however the file is edited. Entries keep their order.
//
// Anything else is not a record: other or missing top-level members, another
// version, a kind the store does not hold (booleans, null, arrays, fractions),
// numbers out of range, the same key twice in one object, text that is not
// UTF-8 or holds a NUL, or dictionaries nested deeper than kMaxDictionaryDepth.
//
// This file depends on nothing but the values and the JSON library, so that it
// can be compiled on its own (for example into a fuzz target).
#ifndef HIDPREFS_PLATFORM_SRC_STORE_DOCUMENT_H
#define HIDPREFS_PLATFORM_SRC_STORE_DOCUMENT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "values.h"

namespace store {

// How many dictionaries a stored value may nest (a dictionary of numbers is 1).
constexpr size_t kMaxDictionaryDepth = 64;

// The record's values (key -> value) as a new dictionary, or an empty
// reference when `bytes` are not a record or memory ran out while they were
// read. The two differ: bytes that are not a record are damage, but memory
// running out says nothing of the bytes, so `outOfMemory` (when given) tells
// them apart. Never throws.
pv::Ref parseDocument(std::string_view bytes, bool *outOfMemory = nullptr);

// Replaces `out` with the record holding the entries of `values`, a
// dictionary. False (and `out` unspecified) when a value is not one the store
// holds: not a number, string or dictionary, text that is not UTF-8 or holds a
// NUL, or nesting deeper than kMaxDictionaryDepth. Never throws.
bool serialiseDocument(PropertyValueRef values, std::string &out);

}  // namespace store

#endif
