// Whether a file's times, once looked at, can ever be seen again after a
// change.
//
// From Linux 6.13 on, ext4, xfs, btrfs and tmpfs stamp times "multigrain":
// a file's change time is stamped from the coarse clock (one tick, a few
// milliseconds) only while nobody has looked at it; the first change after
// someone has gets a fine-grained stamp later than any stamp handed out
// before, and every stamp after that is at least as late. So once a reader has
// seen a file's times, no change to that file, and no file made after the
// change, can show those times again. Elsewhere two changes within one tick
// can leave the same times, and a reader must wait out the tick.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_STAMP_RULE_H
#define HIDPREFS_PLATFORM_SRC_STORE_STAMP_RULE_H

#include <string>
#include <sys/types.h>

namespace store {

// For the filesystem `device` that holds `path`: true when its stamps are
// multigrain as above. Asked of the system once per filesystem.
bool stampsDistinctAfterQuery(const std::string &path, dev_t device);

}  // namespace store

#endif
