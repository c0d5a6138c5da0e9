#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bad usage and bad values: status 2, the error and the usage on stderr; help
# on every subcommand; the exported keys.
. "$(dirname "$0")/lib/harness.sh"

# arguments | what the error says
while IFS='|' read -r arguments message; do
    # shellcheck disable=SC2086  # the table's words are the arguments
    eval "run $arguments"
    expect_usage "$message"
done <<'CASES'
|A subcommand is required
bogus|"bogus" is not a subcommand of hidprefs$
tapp 2|"tapp" is not a subcommand of hidprefs; did you mean tap\?$
stat|"stat" is not a subcommand of hidprefs; did you mean status\?$
scrol 1|"scrol" is not a subcommand of hidprefs; did you mean scroll\?$
keyboard-type gte 1 2 3|"gte" is not a subcommand of hidprefs keyboard-type; did you mean get\?$
tap abc|tap level "abc" is not an integer
tap 1.5|tap level "1.5" is not an integer
tap ""|tap level "" is not an integer
tap " 1"|tap level " 1" is not an integer
tap 2147483648|tap level "2147483648" is out of the 32-bit range
tap -2147483649|tap level "-2147483649" is out of the 32-bit range
tap 99999999999999999999|tap level "99999999999999999999" is out of the 32-bit range
tap 1 2|argument was not expected: 2
typing-filter x|typing-filter level "x" is not an integer
trackpad --tap 1 --scroll 1 --right-click maybe|right click "maybe" is neither on nor off
trackpad --tap 1 --scroll 1x --right-click on|scroll level "1x" is not an integer
ignore-trackpad-with-mouse 2|ignore-trackpad-with-mouse "2" is neither on nor off
enclosure-lock ON|enclosure-lock "ON" is neither on nor off
double-click abc|double-click time "abc" is not a number of seconds
double-click 0.5s|double-click time "0.5s" is not a number of seconds
double-click 0.5 --json|--json is for reading; give no value with it
double-click 400|double-click time "400" s is longer than any session takes \(10 s at most\): did you mean 0\.4\?$
double-click 10.5|did you mean 0\.0105\?$
tap maybe|tap level "maybe" is not an integer \(nor on or off\)$
--json tap 1|--json is for reading; give no value with it
button-mode 128|button mode "128" is out of -128..127
button-mode -129|button mode "-129" is out of -128..127
button-mode 1.0|button mode "1.0" is not an integer
button-mode 1 --json|--json is for reading
reset bogus|bogus
reset tap 2|2
apply|FILE is required
keyboard-type|A subcommand is required
keyboard-type set 1 2 3|ID3 is required
keyboard-type set x 1 2 3|keyboard type "x" is not an integer
keyboard-type get 1 2 4294967296|keyboard id "4294967296" is out of the 32-bit range
keys --verbose|--verbose
--backend bogus status|unknown backend "bogus" \(backends: auto, local, gnome, desktop, cinnamon, mate, kde, sway, xfce, lxqt, x11\)
--backend "" status|unknown backend ""
CASES

# Every backend name of the platform's table (handed over by the build) is
# taken (whether this machine has its session is the backend's affair, not a
# usage error).
for backend in ${HIDPREFS_TEST_BACKEND_NAMES:?the build hands over the backend names}; do
    run --backend "$backend" keys
    expect 0
done

# Booleans: on/off, true/false, yes/no, 1/0, the same for every switch.
while IFS='|' read -r typed held; do
    for setting in right-click ignore-trackpad-with-mouse enclosure-lock; do
        run "$setting" "$typed"
        expect 0 "^$setting +$held\$"
    done
done <<'CASES'
on|on
off|off
true|on
false|off
yes|on
no|off
1|on
0|off
CASES

# --version, and the top-level --json before the subcommand.
run --version
expect 0 '^hidprefs [0-9]+\.[0-9]+\.[0-9]+$'
run --json tap
expect_json '. == {"tap": 0}'

# The usage shown is that of the subcommand that was mistyped.
run keyboard-type set 1 2 3
expect_usage 'ID3 is required'
grep -q '^Usage: hidprefs keyboard-type set ' <<<"$err" || fail "usage is not that of keyboard-type set"

# The limits themselves are values like any other.
run keyboard-type get 2147483647 -2147483648 0
expect 0 '^keyboard 2147483647--2147483648-0 +not recorded$'
run button-mode -128
expect 0 '^button-mode +-128$'

# --- help --------------------------------------------------------------------
run --help
expect 0 '^Usage: hidprefs '
subcommands=(tap scroll right-click typing-filter ignore-trackpad-with-mouse double-click button-mode
             enclosure-lock trackpad reset apply export monitor keyboard-type keys status)
for subcommand in "${subcommands[@]}"; do
    grep -Eq "^  $subcommand " <<<"$out" || fail "--help does not list $subcommand"
done
for section in '^Exit status:$' '^  3  apply --check' '^Examples:$' '^Environment:$' \
               '^  HIDPREFS_EVENT_SYSTEM_DIR ' '^  HIDPREFS_MACHINE_DIR ' '^  XDG_CONFIG_HOME, HOME '; do
    grep -Eq "$section" <<<"$out" || fail "--help lacks /$section/"
done
# Every variable the libraries, the session modules and the command read is in
# the help's Environment section and the man page's ENVIRONMENT.
source_root=$(cd "$(dirname "$0")/../.." && pwd)
in_sources() {
    grep -rhoE --include='*.c' --include='*.cpp' --include='*.h' --exclude-dir=tests \
        --exclude-dir=bench --exclude-dir=fuzz --exclude-dir=build --exclude-dir=.git "$@" "$source_root"
}
environment=$(sed -n '/^Environment:$/,/^$/p' <<<"$out")
manual_environment=$(sed -n '/^# ENVIRONMENT$/,/^# /p' "$source_root/tools/hidprefs/doc/hidprefs.1.scd")
read_names=0
for read in $(in_sources 'getenv\(("[A-Za-z0-9_]+"|k[A-Za-z0-9]+)\)' | sort -u); do
    name=${read#getenv(}
    name=${name%)}
    # A name kept in a constant: the constant's text.
    [[ $name == k* ]] && name=$(in_sources "$name\[\] = \"[A-Za-z0-9_]+\"" | head -n1 | cut -d'"' -f2)
    name=${name//\"/}
    read_names=$((read_names + 1))
    grep -Eq "^  ([A-Z_]+, )*$name[ ,]" <<<"$environment" || fail "--help's Environment lacks $name"
    grep -Fq "*$name*" <<<"$manual_environment" || fail "the man page's ENVIRONMENT lacks $name"
done
[ "$read_names" -ge 5 ] || fail "found only $read_names variables read in the sources"
for subcommand in "${subcommands[@]}" "keyboard-type set" "keyboard-type get"; do
    # shellcheck disable=SC2086
    run $subcommand --help
    expect 0 "^Usage: hidprefs $subcommand"
done
# `help SUBCOMMAND` is `SUBCOMMAND --help`.
for subcommand in tap "keyboard-type set"; do
    # shellcheck disable=SC2086
    run help $subcommand
    expect 0 "^Usage: hidprefs $subcommand"
done
run help
expect 0 '^Usage: hidprefs '
for subcommand in tap right-click double-click button-mode trackpad export monitor "keyboard-type get" keys status; do
    # shellcheck disable=SC2086
    run $subcommand --help
    expect 0 '^  --json '
done

# --- output that cannot be written: a failure, said on stderr ---------------
for arguments in "tap" "tap 2" "status --json" "export" "keys" "keyboard-type get 1 2 3" "--help"; do
    last="hidprefs $arguments >/dev/full"
    # shellcheck disable=SC2086
    out=$("$HIDPREFS" $arguments 2>"$scratch/stderr" >/dev/full)
    rc=$?
    err=$(cat "$scratch/stderr")
    expect_error 1 'cannot write the output: No space left on device$'
done

# --- keys --------------------------------------------------------------------
run keys
expect 0 '^TrackPadEnableSecondaryClick +com\.zorla\.trackpad\.enableSecondaryClick$'
[ "$(grep -c '' <<<"$out")" -eq 18 ] || fail "keys does not list 18 names"
run keys --json
expect_json 'length == 18 and (keys_unsorted | first) == "KeyRepeatIntervalKey" and
             (keys_unsorted | last) == "QVSoundSettingsChangedNotificationName" and
             .KeyRepeatIntervalKey == "KeyRepeat" and
             .DoubleClickThresholdTimeKey == "com.zorla.mouse.doubleClickThreshold" and
             ([.[]] | unique | length) == 18'

finish
