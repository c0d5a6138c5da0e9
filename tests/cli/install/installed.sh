#!/usr/bin/env bash
# The command as `cmake --install` lays it out: it runs, `man hidprefs` shows
# its page, and the bash completion loads (sourced, and through
# bash-completion's own loader) and completes.
#   installed.sh BUILD-DIR
set -u
build=${1:?usage: $0 BUILD-DIR}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$root" >"$root.log" 2>&1 || { cat "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"

libdir=$(dirname "$(find "$root" -name 'libhidprefs.so.1' -print -quit)")
version=$(LD_LIBRARY_PATH=$libdir "$root/bin/hidprefs" --version) || fail "the installed command does not run"
[[ $version =~ ^hidprefs\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says '$version'"

page=$(MANPATH=$root/share/man MANWIDTH=100 man -P cat hidprefs 2>&1) || fail "man hidprefs: $page"
for section in NAME SYNOPSIS SETTINGS ENVIRONMENT 'EXIT STATUS' EXAMPLES; do
    grep -q "^$section" <<<"$page" || fail "the man page has no $section section"
done
grep -q 'HIDPREFS_EVENT_SYSTEM_DIR' <<<"$page" || fail "the man page does not name HIDPREFS_EVENT_SYSTEM_DIR"

completion=$root/share/bash-completion/completions/hidprefs
[ -f "$root/share/zsh/vendor-completions/_hidprefs" ] || fail "no zsh completion installed"
[ -f "$root/share/fish/vendor_completions.d/hidprefs.fish" ] || fail "no fish completion installed"

# Sourced alone, without bash-completion.
said=$(bash --norc -c '
    source "$1" || exit 1
    complete -p hidprefs || exit 1
    COMP_WORDS=(hidprefs enc); COMP_CWORD=1; _hidprefs; echo "${COMPREPLY[*]}"
    COMP_WORDS=(hidprefs enclosure-lock y); COMP_CWORD=2; _hidprefs; echo "${COMPREPLY[*]}"
    COMP_WORDS=(hidprefs --backend k); COMP_CWORD=2; _hidprefs; echo "${COMPREPLY[*]}"
    COMP_WORDS=(hidprefs reset scr); COMP_CWORD=2; _hidprefs; echo "${COMPREPLY[*]}"' _ "$completion" 2>&1)
expected="complete -F _hidprefs hidprefs
enclosure-lock
yes
kde
scroll"
[ "$said" = "$expected" ] || fail "sourced completion: got '$said'"

# Found by bash-completion's loader under the installed data folder.
loader=/usr/share/bash-completion/bash_completion
if [ -r "$loader" ]; then
    said=$(XDG_DATA_DIRS=$root/share bash --norc -c '
        source "$1"
        __load_completion hidprefs
        complete -p hidprefs' _ "$loader" 2>&1)
    [ "$said" = "complete -F _hidprefs hidprefs" ] || fail "bash-completion's loader: got '$said'"
else
    fail "bash-completion is not installed ($loader)"
fi

echo "$failures failures"
[ "$failures" -eq 0 ]
