/* SPDX-License-Identifier: MIT */
// The peer the store is measured against: the same keyboard types kept in a
// GLib key file ("[keyboardtype]", one "1-2-<i>=<type>" line per identity),
// read afresh for each lookup, and written as GLib writes a settings file that
// must survive a crash (g_file_set_contents_full, CONSISTENT | DURABLE).
#ifndef HIDPREFS_BENCH_KEYFILE_PEER_H
#define HIDPREFS_BENCH_KEYFILE_PEER_H

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

class KeyFilePeer {
public:
    // A key file with `entries` identities "1-2-<i>" -> i % 97 (and, as the
    // changed record, (i + 1) % 97) in `folder`; nullptr when it cannot be
    // made there.
    static std::unique_ptr<KeyFilePeer> make(const std::string &folder, int entries);

    // Puts the key file (or its changed form) back in place, without flushing.
    bool restore(bool other = false) const;
    // Loads the key file and reads `identity`; false when it is not there.
    bool lookup(const char *identity, int32_t *type) const;
    // Loads the key file, adds `identity` = `type`, and writes it durably.
    bool write(const char *identity, int32_t type) const;
    // The number of identities in the key file; -1 when it does not load.
    int entryCount() const;

private:
    std::string folder_;
    std::string name_;
    std::string path_;
    std::string bytes_;
    std::string otherBytes_;
};

}  // namespace bench

#endif
