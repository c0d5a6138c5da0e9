/* SPDX-License-Identifier: MIT */
// Keyboard type records of a chosen size, each in a workspace of its own
// (machine-wide and per-user folders), in the store's own file format and at
// the very place the store keeps them.
#ifndef HIDPREFS_BENCH_RECORDS_H
#define HIDPREFS_BENCH_RECORDS_H

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

struct Record {
    int entries = 0;
    std::string root;        // the workspace; removed with the record
    std::string machineDir;  // HIDPREFS_MACHINE_DIR
    std::string configDir;   // XDG_CONFIG_HOME
    std::string folder;      // the machine-wide record's folder
    std::string name;        // the record's file name
    std::string path;        // folder/name
    std::string bytes;       // the record with `entries` entries "1-2-<i>" -> i % 97
    std::string otherBytes;  // the same identities, other types: a changed record

    Record() = default;
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    ~Record();

    // Points the store at this workspace (the environment is read at each use).
    void use() const;
    // Puts `bytes` (or `otherBytes`) back as the machine-wide record.
    bool restore(bool other = false) const;
    // An identity the record holds, and the type it holds for it.
    std::string identity() const { return "1-2-" + std::to_string(entries / 2); }
    int32_t typeOf(bool other = false) const { return (entries / 2 + (other ? 1 : 0)) % 97; }
    // Whether the calling user's keyboard type record exists.
    bool userRecordExists() const;
};

// A workspace under $TMPDIR (or /tmp) whose machine-wide record holds
// `entries` entries; nullptr, with the reason on standard error, when the
// store cannot be set up there.
std::unique_ptr<Record> makeRecord(int entries);

}  // namespace bench

#endif
