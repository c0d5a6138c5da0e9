// SPDX-License-Identifier: MIT
#include "keyfile_peer.h"

#include <cstdio>

#include <glib.h>

#include "store_floor.h"

namespace bench {
namespace {

// Keeps keyboard types in a GLib key file as a yardstick for the store. make builds two versions
// of the file's bytes once, and restore puts either in place, so a benchmark can change the file
// between loads. lookup, write and entryCount hold no parsed state: each loads the file from path_
// again.
constexpr char kGroup[] = "keyboardtype";
constexpr char kName[] = "keyboardtype.ini";

// The shift changes every value while the identities stay the same: entry 96 holds 96 with shift
// 0, and 97 % 97 = 0 with shift 1.
std::string keyFileBytes(int entries, int shift) {
    GKeyFile *file = g_key_file_new();
    char identity[40];
    for (int i = 0; i < entries; ++i) {
        std::snprintf(identity, sizeof identity, "1-2-%d", i);
        g_key_file_set_integer(file, kGroup, identity, (i + shift) % 97);
    }
    gsize length = 0;
    gchar *data = g_key_file_to_data(file, &length, nullptr);
    std::string bytes = data ? std::string(data, length) : std::string();
    g_free(data);
    g_key_file_free(file);
    return bytes;
}

GKeyFile *load(const std::string &path) {
    GKeyFile *file = g_key_file_new();
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        g_key_file_free(file);
        return nullptr;
    }
    return file;
}

}  // namespace

std::unique_ptr<KeyFilePeer> KeyFilePeer::make(const std::string &folder, int entries) {
    auto peer = std::make_unique<KeyFilePeer>();
    peer->folder_ = folder;
    peer->name_ = kName;
    peer->path_ = folder + '/' + kName;
    peer->bytes_ = keyFileBytes(entries, 0);
    peer->otherBytes_ = keyFileBytes(entries, 1);
    // restore has to come before entryCount, which reads the file back from disk and so proves
    // that it parses with the expected number of keys.
    if (peer->bytes_.empty() || !peer->restore() || peer->entryCount() != entries) return nullptr;
    return peer;
}

bool KeyFilePeer::restore(bool other) const {
    return benchfloor::placeFile(folder_, name_, other ? otherBytes_ : bytes_);
}

bool KeyFilePeer::lookup(const char *identity, int32_t *type) const {
    GKeyFile *file = load(path_);
    if (!file) return false;
    GError *error = nullptr;
    *type = g_key_file_get_integer(file, kGroup, identity, &error);
    // GLib returns 0 both for a stored 0 and for a failed read, so only the error tells them
    // apart. On failure *type has still been overwritten.
    bool found = error == nullptr;
    g_clear_error(&error);
    g_key_file_free(file);
    return found;
}

bool KeyFilePeer::write(const char *identity, int32_t type) const {
    GKeyFile *file = load(path_);
    if (!file) return false;
    g_key_file_set_integer(file, kGroup, identity, type);
    gsize length = 0;
    gchar *data = g_key_file_to_data(file, &length, nullptr);
    // The serialised data is a separate allocation, so the key file can go before the bytes are
    // written.
    g_key_file_free(file);
    bool ok = data && g_file_set_contents_full(
                          path_.c_str(), data, gssize(length),
                          GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT |
                                                G_FILE_SET_CONTENTS_DURABLE),
                          0644, nullptr);
    g_free(data);
    return ok;
}

int KeyFilePeer::entryCount() const {
    GKeyFile *file = load(path_);
    if (!file) return -1;
    gsize count = 0;
    gchar **keys = g_key_file_get_keys(file, kGroup, &count, nullptr);
    g_strfreev(keys);
    g_key_file_free(file);
    return keys ? int(count) : -1;
}

}  // namespace bench
