#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A desktop key locked by the administrator (real dconf on a private session
# bus): the setter exits 1 as gsettings does, says the key is locked and what
# the session holds, never that the value is kept, and the session keeps its
# value. A key that is not
# locked is set as usual.
. "$(dirname "$0")/lib/private_bus.sh"
. "$(dirname "$0")/lib/harness.sh"
use_bus_home

# session | touchpad schema | its dconf path
while IFS='|' read -r session schema path; do
    locks=$scratch/$session
    mkdir -p "$locks/locked.d/locks"
    printf '[%s]\ntap-to-click=false\n' "${path:1:-1}" >"$locks/locked.d/00-tap"
    echo "${path}tap-to-click" >"$locks/locked.d/locks/00-tap"
    dconf compile "$locks/locked" "$locks/locked.d" || { last="dconf compile"; fail "no database"; }
    printf 'user-db:user\nfile-db:%s\n' "$locks/locked" >"$locks/profile"
    export DCONF_PROFILE=$locks/profile
    checks=$((checks + 1))
    [ "$(gsettings writable "$schema" tap-to-click)" = false ] || fail "the key is not locked"

    run --backend "$session" tap 1
    expect_said 1 "^hidprefs: the $session setting $schema tap-to-click is locked \\(not writable\\)"
    expect_said 1 '^hidprefs: tap 1 \(clicking\) did not take: the (GNOME|Cinnamon|MATE) session holds 0 \(off\)$'
    ! grep -q 'kept' <<<"$err" || fail "a refused setting is said to be kept"
    [ -z "$out" ] || fail "printed a setting as held: $out"
    checks=$((checks + 1))
    [ "$(gsettings get "$schema" tap-to-click)" = false ] || fail "the locked key changed"
    run --backend "$session" tap --json
    expect_json '. == {"tap": 0}'

    run --backend "$session" typing-filter 0
    expect 0 '^typing-filter +0$'
    checks=$((checks + 1))
    [ "$(gsettings get "$schema" disable-while-typing)" = false ] || fail "the free key was not set"
    unset DCONF_PROFILE
done <<'CASES'
gnome|org.gnome.desktop.peripherals.touchpad|/org/gnome/desktop/peripherals/touchpad/
cinnamon|org.cinnamon.desktop.peripherals.touchpad|/org/cinnamon/desktop/peripherals/touchpad/
mate|org.mate.peripherals-touchpad|/org/mate/desktop/peripherals/touchpad/
CASES

finish
