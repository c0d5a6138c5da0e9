#!/usr/bin/env bash
# Checks that each object carries the C++ runtime inside it: it needs neither
# the shared C++ runtime nor the compiler's shared support library, and it
# takes no runtime name from whatever else the process loads (the C library's
# own __cxa_ functions and the names of this project's libraries aside).
#   check-runtime-inside.sh <readelf> <nm> <object>...
set -euo pipefail
export LC_ALL=C
readelf=$1 nm=$2; shift 2
status=0
for object in "$@"; do
  name=$(basename "$object")
  needed=$("$readelf" -d "$object" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
           grep -E '^lib(stdc\+\+|gcc_s)\.so' || true)
  if [ -n "$needed" ]; then
    echo "$name needs $(echo $needed)"; status=1
  fi
  # A name of the shared runtime carries its version (GLIBCXX_, CXXABI_,
  # GCC_); one taken without a version is bound to whatever defines it. The
  # transactional-memory forms of new and delete (_ZGTt...), which the
  # runtime's exception classes name weakly, only a transactional-memory
  # library defines, and nothing calls them outside its transactions.
  taken=$("$nm" -D --undefined-only "$object" | awk '{ print $NF }' |
          grep -E '@(GLIBCXX|CXXABI|GCC)_|^(_Z|__cxa_|__gxx_|_Unwind_)[^@]*$' |
          grep -vE '^__cxa_(atexit|finalize|thread_atexit_impl)@|^_ZGTt[^@]*$' || true)
  if [ -n "$taken" ]; then
    echo "$name takes these runtime names from outside:"; sed 's/^/  /' <<<"$taken"; status=1
  fi
done
[ $status -eq 0 ] && echo "the C++ runtime is inside each of: $(for o in "$@"; do basename "$o"; done | xargs)"
exit $status
