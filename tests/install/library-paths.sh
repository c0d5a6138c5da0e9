#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every binary of a build tree names only real folders in its library path:
# an empty entry (a leading, trailing or doubled ':') is read by the dynamic
# loader as the current folder, and a relative one as a folder below it, so
# that running the binary from another user's folder would load that user's
# libraries. Entries are absolute or start at the binary's own place.
#   library-paths.sh <build dir>
# The folders looked through are those this build puts binaries in, so that
# what an older layout of the tree left behind is not taken for this build's.
set -uo pipefail
build=${1:?usage: $0 BUILD-DIR}
folders=()
for folder in bin lib tests bench; do [ -d "$build/$folder" ] && folders+=("$build/$folder"); done
[ ${#folders[@]} -gt 0 ] || { echo "no binary folder under $build"; exit 1; }
checked=0 bad=0
while IFS= read -r -d '' file; do
    [ "$(head -c4 "$file" 2>/dev/null)" = $'\x7fELF' ] || continue
    checked=$((checked + 1))
    paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
    while IFS= read -r path; do
        [ -n "$path" ] || continue
        IFS=: read -r -a entries <<<"$path:"
        if [[ $path == :* || $path == *: || $path == *::* ]]; then
            echo "$file: an empty entry in its library path \"$path\""
            bad=$((bad + 1))
            continue
        fi
        for entry in "${entries[@]}"; do
            if [[ $entry != /* && $entry != '$ORIGIN'* ]]; then
                echo "$file: the relative entry \"$entry\" in its library path \"$path\""
                bad=$((bad + 1))
            fi
        done
    done <<<"$paths"
done < <(find "${folders[@]}" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
[ "$checked" -gt 0 ] || { echo "no binary found under $build"; exit 1; }
echo "$checked binaries checked, $bad with a library path that names the current folder"
[ "$bad" -eq 0 ]
