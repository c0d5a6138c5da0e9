#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the names a shared library exports with an expected list, and
# checks that each carries the library's version node.
#   check-exports.sh <nm> <library> <expected list> <version node>
# Every defined dynamic name is compared, C and C++ (mangled) alike. The
# version node itself (an absolute symbol named like the node) is
# not a name of the code and is left out of the comparison.
set -euo pipefail
export LC_ALL=C  # one collation for sort and comm
nm=$1 library=$2 expected_list=$3 node=$4

defined=$("$nm" -D --defined-only "$library" | awk -v node="$node" '!($2 == "A" && $3 == node) { print $3 }')
actual=$(sed 's/@.*//' <<<"$defined" | sort -u)
expected=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$expected_list" | sed '/^$/d' | sort -u)
# Every defined name, C or C++, is the default version of the node: name@@node.
unversioned=$(grep -v "@@$node\$" <<<"$defined" || true)

missing=$(comm -13 <(echo "$actual") <(echo "$expected"))
extra=$(comm -23 <(echo "$actual") <(echo "$expected"))
# One name a line, with its C++ spelling where it has one.
show() {
  while read -r name; do
    plain=$(c++filt "$name")
    if [ "$plain" = "$name" ]; then echo "  $name"; else echo "  $name  ($plain)"; fi
  done
}
status=0
if [ -n "$missing" ]; then
  echo "not exported by $(basename "$library"):"
  show <<<"$missing"
  status=1
fi
if [ -n "$extra" ]; then
  echo "exported by $(basename "$library") but not in $(basename "$expected_list"):"
  show <<<"$extra"
  status=1
fi
if [ -n "$unversioned" ]; then
  echo "exported by $(basename "$library") without the version node $node:"
  show <<<"$unversioned"
  status=1
fi
"$nm" -D --defined-only "$library" | awk -v node="$node" '$2 == "A" && $3 == node { found = 1 } END { exit !found }' || {
  echo "$(basename "$library") defines no version node $node"; status=1; }
[ $status -eq 0 ] && echo "$(basename "$library"): $(wc -l <<<"$expected") names, as expected, under $node"
exit $status
