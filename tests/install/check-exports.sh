#!/usr/bin/env bash
# Compares the names a shared library exports with an expected list.
#   check-exports.sh <nm> <library> <expected list> [all|c++]
# "all" compares every defined dynamic name; "c++" only the C++ (mangled)
# ones. The version node names (HIDPREFS_1, ...) are not symbols of the code
# and are left out.
set -euo pipefail
export LC_ALL=C  # one collation for sort and comm
nm=$1 library=$2 expected_list=$3 scope=${4:-all}

actual=$("$nm" -D --defined-only "$library" |
  awk '!($2 == "A" && $3 ~ /^HIDPREFS_[A-Z_]*[0-9]+$/) { sub(/@.*/, "", $3); print $3 }' | sort -u)
if [ "$scope" = "c++" ]; then
  actual=$(grep '^_Z' <<<"$actual" || true)
fi
expected=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$expected_list" | sed '/^$/d' | sort -u)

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
[ $status -eq 0 ] && echo "$(basename "$library"): $(wc -l <<<"$expected") names, as expected"
exit $status
