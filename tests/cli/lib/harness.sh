# SPDX-License-Identifier: MIT
# Sourced by the shell-level tests of the hidprefs command. Runs every case in
# a temporary environment of its own (event system, both preference scopes,
# home), removed on exit, and counts failed checks.
#
#   run ARGS...          runs the command; leaves $out, $err and $rc (the command
#                        runs under "${guard[@]}" when a test sets that array)
#   expect RC [OUT-RE]   checks the exit status and, if given, that stdout matches (grep -E)
#   expect_error RC RE   checks the exit status, exactly one line on stderr matching RE
#   expect_said RC RE    checks the exit status and that some line on stderr matches RE
#   expect_usage RE      bad usage: status 2, the error matching RE, then the usage
#   expect_json JQ-EXPR  stdout is one JSON document and the expression holds on it
#   as_user ARGS...      runs the command as an ordinary user: as nobody (with the
#                        current environment's folders handed to nobody) when root
#   finish               exits with the number of failures
set -u

HIDPREFS=${1:?usage: $0 PATH-TO-hidprefs}
scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

use_fresh_environment() {
    local root=$scratch/env.$((++environments))
    mkdir -p "$root/home"
    export HIDPREFS_EVENT_SYSTEM_DIR=$root/event-system
    export HIDPREFS_MACHINE_DIR=$root/machine
    export XDG_CONFIG_HOME=$root/config
    export HOME=$root/home
    # The built-in default may pick a desktop session; these tests are about the
    # command over the local event system.
    export HIDPREFS_EVENT_SYSTEM=local
}
environments=0
use_fresh_environment

failures=0
checks=0
last=""

guard=()
run() {
    last="hidprefs $*"
    out=$("${guard[@]}" "$HIDPREFS" "$@" 2>"$scratch/stderr")
    rc=$?
    err=$(cat "$scratch/stderr")
}

# Root ignores file modes, so a folder made read-only would still take writes:
# permission cases run as nobody, in folders handed over to it on its first
# run in an environment (what the test makes after that stays the test's).
handed_over=0
# A build under a folder closed to nobody (root's home) cannot be run by it:
# then nobody runs a copy of the command, of this build's libraries and of the
# sanitizer's suppressions, in the scratch folder.
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
nobody_command=()
command_for_nobody() {
    [ ${#nobody_command[@]} -eq 0 ] || return 0
    nobody_command=("$HIDPREFS")
    "${as_nobody[@]}" "$HIDPREFS" --version >/dev/null 2>&1 && return 0
    local copy=$scratch/command lib
    mkdir -p "$copy"
    cp "$HIDPREFS" "$copy/"
    for lib in $(ldd "$HIDPREFS" | awk '$3 ~ /\/libhidprefs[^/]*\.so/ {print $3}'); do
        cp -L "$lib" "$copy/"
    done
    local environment=("LD_LIBRARY_PATH=$copy")
    # A sanitizer's suppressions in the source tree are as closed to nobody.
    if [[ ${TSAN_OPTIONS:-} =~ suppressions=([^:]+) ]]; then
        cp "${BASH_REMATCH[1]}" "$copy/tsan.supp"
        environment+=("TSAN_OPTIONS=${TSAN_OPTIONS/"${BASH_REMATCH[1]}"/$copy/tsan.supp}")
    fi
    if [[ ${LSAN_OPTIONS:-} =~ suppressions=([^:]+) ]]; then
        cp "${BASH_REMATCH[1]}" "$copy/lsan.supp"
        environment+=("LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$copy/lsan.supp}")
    fi
    chmod -R a+rX "$copy"
    nobody_command=(env "${environment[@]}" "$copy/$(basename "$HIDPREFS")")
}

as_user() {
    if [ "$(id -u)" -ne 0 ]; then
        run "$@"
        return
    fi
    if [ "$handed_over" -ne "$environments" ]; then
        chmod 0755 "$scratch"
        chown -R 65534:65534 "$scratch/env.$environments"
        handed_over=$environments
    fi
    command_for_nobody
    last="hidprefs $* (as nobody)"
    out=$("${as_nobody[@]}" "${nobody_command[@]}" "$@" 2>"$scratch/stderr")
    rc=$?
    err=$(cat "$scratch/stderr")
}

# Waits up to `seconds` for the command to succeed.
wait_until() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# Counts a check of the command, failing with $check_what when it does not hold.
check() {
    checks=$((checks + 1))
    "$@" || fail "$check_what"
}

fail() {
    failures=$((failures + 1))
    {
        echo "FAIL: $last: $*"
        echo "  exit status: $rc"
        echo "  stdout: ${out//$'\n'/$'\n'          }"
        echo "  stderr: ${err//$'\n'/$'\n'          }"
    } >&2
}

expect() {
    checks=$((checks + 1))
    [ "$rc" -eq "$1" ] || { fail "expected exit status $1"; return; }
    if [ $# -ge 2 ] && ! grep -Eq -- "$2" <<<"$out"; then fail "stdout does not match /$2/"; fi
}

expect_error() {
    checks=$((checks + 1))
    [ "$rc" -eq "$1" ] || { fail "expected exit status $1"; return; }
    [ "$(grep -c '' <<<"$err")" -eq 1 ] || { fail "expected exactly one line on stderr"; return; }
    grep -Eq -- "^hidprefs: $2" <<<"$err" || fail "stderr does not match /^hidprefs: $2/"
}

expect_said() {
    checks=$((checks + 1))
    [ "$rc" -eq "$1" ] || { fail "expected exit status $1"; return; }
    grep -Eq -- "$2" <<<"$err" || fail "no line on stderr matches /$2/"
}

expect_usage() {
    checks=$((checks + 1))
    [ "$rc" -eq 2 ] || { fail "expected exit status 2"; return; }
    grep -Eq -- "^hidprefs: .*$1" <<<"$err" || { fail "no error matching /$1/ on stderr"; return; }
    grep -Eq '^Usage: hidprefs' <<<"$err" || fail "no usage on stderr"
    [ -z "$out" ] || fail "expected nothing on stdout"
}

expect_json() {
    checks=$((checks + 1))
    [ "$rc" -eq 0 ] || { fail "expected exit status 0"; return; }
    # -s: the whole output must be exactly one document
    jq -e -s "length == 1" <<<"$out" >/dev/null 2>&1 || { fail "stdout is not one JSON document"; return; }
    jq -e "$1" <<<"$out" >/dev/null || fail "JSON does not satisfy: $1"
}

finish() {
    echo "$checks checks, $failures failures"
    [ "$failures" -eq 0 ]
    exit $?
}
