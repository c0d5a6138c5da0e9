/* SPDX-License-Identifier: MIT */
// Mounts that only the calling process sees, for tests that need a file
// system of their own: a tiny one to fill up, a /tmp no real session uses.
#ifndef HIDPREFS_TESTS_OWN_MOUNTS_H
#define HIDPREFS_TESTS_OWN_MOUNTS_H

#include <functional>

namespace hidtest {

// Gives the calling process a mount namespace of its own with every mount in
// it private, runs `mounts` (which makes the mounts the test needs), and says
// whether all of it worked. Root enters the namespace directly. An ordinary
// user enters it inside a user namespace in which it keeps its own uid and
// gid, and gives up the capabilities that namespace lent it once `mounts`
// has run, so that file modes then hold for it as for any ordinary user.
// Call it in a forked child: a process of more than one thread cannot enter
// a user namespace, and the namespaces last as long as the process.
bool withOwnMounts(const std::function<bool()> &mounts);

}  // namespace hidtest

#endif
