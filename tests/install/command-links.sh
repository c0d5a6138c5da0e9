#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command links no GIO, GObject or GLib: those load only in a follower,
# through the bus watch's own shared object, which links them, exports its
# entry point alone and has no library path of its own.
#   command-links.sh <command> <bus watch> <nm>
set -uo pipefail
command=$1 watch=$2 nm=$3
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
fail=0
problem() { echo "$*"; fail=1; }

glib=$(needed "$command" | grep -E '^lib(gio|gobject|glib)-2\.0\.so' || true)
[ -z "$glib" ] || problem "$(basename "$command") links $(echo $glib)"
needed "$watch" | grep -qx 'libgio-2.0.so.0' || problem "$(basename "$watch") does not link GIO"
! readelf -d "$watch" | grep -qE '\((RUN)?PATH\)' || problem "$(basename "$watch") has a library path"
exported=$("$nm" -D --defined-only "$watch" | awk '{print $3}' | sort -u)
[ "$exported" = hidprefsBusWatch1 ] || problem "$(basename "$watch") exports [$(echo $exported)], not hidprefsBusWatch1 alone"
[ $fail -eq 0 ] && echo "the command links no GLib; the bus watch does, and exports its entry point alone"
exit $fail
