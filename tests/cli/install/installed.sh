#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command as `cmake --install` lays it out: it runs, its bus watch is
# beside the libraries, `man hidprefs` shows
# its page (and hidprefs-sessions(7) beside it), `apropos` finds it, and the
# bash completion loads (sourced, and through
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

# The follower's bus watch, where the command looks for it: beside the
# platform library.
[ -f "$libdir/hidprefs-1/bus-watch.so" ] || fail "no bus watch at $libdir/hidprefs-1/bus-watch.so"

page=$(MANPATH=$root/share/man MANWIDTH=100 man -P cat hidprefs 2>&1) || fail "man hidprefs: $page"
for section in NAME SYNOPSIS SETTINGS ENVIRONMENT FILES 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    grep -q "^$section" <<<"$page" || fail "the man page has no $section section"
done
grep -q 'HIDPREFS_EVENT_SYSTEM_DIR' <<<"$page" || fail "the man page does not name HIDPREFS_EVENT_SYSTEM_DIR"
for page_name in 'hidprefs-sessions(7)' 'gsettings(1)' 'swaymsg(1)' 'xinput(1)'; do
    sed -n '/^SEE ALSO/,$p' <<<"$page" | grep -qF "$page_name" || fail "SEE ALSO does not name $page_name"
done

# What each session keeps: its own page, with a table for every session.
page=$(MANPATH=$root/share/man MANWIDTH=100 man -P cat 7 hidprefs-sessions 2>&1) ||
    fail "man 7 hidprefs-sessions: $page"
for section in 'WHICH SESSION SERVES' 'GNOME, CINNAMON, MATE' 'KDE PLASMA' XFCE SWAY 'WHERE THE SETTINGS LAST'; do
    grep -q "^$section" <<<"$page" || fail "hidprefs-sessions(7) has no $section section"
done

# Found by what its pages are about, once mandb has indexed them: the index
# is made in the installed tree, and the system's manual database is left
# alone (with MANPATH set, man-db reads no system-wide configuration).
MANPATH=$root/share/man HOME=$root mandb -q "$root/share/man" >/dev/null 2>&1 ||
    fail "mandb could not index the installed pages"
for word in touchpad mouse; do
    found=$(MANPATH=$root/share/man HOME=$root apropos "$word" 2>&1)
    grep -q '^hidprefs (1)' <<<"$found" || fail "apropos $word does not list hidprefs: $found"
done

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
    COMP_WORDS=(hidprefs reset scr); COMP_CWORD=2; _hidprefs; echo "${COMPREPLY[*]}"
    COMP_WORDS=(hidprefs tap ""); COMP_CWORD=2; _hidprefs; echo "${COMPREPLY[*]}"
    COMP_WORDS=(hidprefs tap 2 --); COMP_CWORD=3; _hidprefs; echo "[${COMPREPLY[*]}]"
    COMP_WORDS=(hidprefs trackpad --tap 1 --j); COMP_CWORD=4; _hidprefs; echo "[${COMPREPLY[*]}]"
    COMP_WORDS=(hidprefs keyboard-type set --); COMP_CWORD=3; _hidprefs; echo "${COMPREPLY[*]}"
    COMP_WORDS=(hidprefs help ta); COMP_CWORD=2; _hidprefs; echo "${COMPREPLY[*]}"' _ "$completion" 2>&1)
# A value is offered where one is taken, and no option that would be a usage
# error there (--json after a value, --json for keyboard-type set).
expected="complete -F _hidprefs hidprefs
enclosure-lock
yes
kde
scroll
0 1 2 3 on off
[]
[]
--help
tap"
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

# zsh: the file parses, and compinit finds it for the command.
if command -v zsh >/dev/null; then
    zsh -n "$root/share/zsh/vendor-completions/_hidprefs" || fail "the zsh completion does not parse"
    said=$(zsh -f -c 'fpath=("$1" $fpath); autoload -U compinit; compinit -u -D
        print -r -- $_comps[hidprefs]' _ "$root/share/zsh/vendor-completions" 2>&1)
    [ "$said" = "_hidprefs" ] || fail "zsh's compinit: got '$said'"
else
    fail "zsh is not installed"
fi

# fish: what it offers after a word, as a user sees it.
if command -v fish >/dev/null; then
    said=$(HOME=$root fish --no-config -c '
        source $argv[1]
        complete -C "hidprefs --backend k"
        complete -C "hidprefs enclosure-lock y"
        complete -C "hidprefs reset scr"
        complete -C "hidprefs keyboard-type g"
        complete -C "hidprefs scroll "
        complete -C "hidprefs scroll 2 --j"
        complete -C "hidprefs status --j"' "$root/share/fish/vendor_completions.d/hidprefs.fish" 2>&1)
    expected=$(printf 'kde\tEvent-system backend for this run\nyes\nscroll\nget\n0\n1\n2\noff\non\n--json\tPrint JSON')
    [ "$said" = "$expected" ] || fail "fish completion: got '$said'"
else
    fail "fish is not installed"
fi

echo "$failures failures"
[ "$failures" -eq 0 ]
