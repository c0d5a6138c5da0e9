# SPDX-License-Identifier: MIT
# fish completion for hidprefs(1)

set -l settings tap scroll right-click typing-filter ignore-trackpad-with-mouse double-click button-mode enclosure-lock
set -l commands $settings trackpad reset apply export monitor keyboard-type keys status help
set -l switch_settings right-click ignore-trackpad-with-mouse enclosure-lock

# The words after the subcommand, options of its own left out.
function __hidprefs_after_subcommand
    set -l words (commandline -opc)
    set -e words[1]
    set -l seen 0
    for word in $words
        if test $seen -eq 1
            string match -q -- '-*' $word; or echo $word
        else if test "$word" = --backend
            set seen 2
        else if test $seen -eq 2
            set seen 0
        else if not string match -q -- '-*' $word
            set seen 1
        end
    end
end

# Whether the setting subcommand has no value yet: only then does it take one,
# or --json.
function __hidprefs_no_value_yet
    test (count (__hidprefs_after_subcommand)) -eq 0
end

# Where --json is not a usage error: before a subcommand, with a setting that
# has no value, with trackpad without values, and with the reading subcommands.
function __hidprefs_json_fits
    set -l words (commandline -opc)
    set -l command
    for word in $words[2..-1]
        if not string match -q -- '-*' $word
            set command $word
            break
        end
    end
    switch "$command"
        case '' export keys monitor status
            return 0
        case trackpad
            not string match -q -r -- '^--(tap|scroll|right-click)' $words
        case keyboard-type
            contains -- get $words
        case reset apply help
            return 1
        case '*'
            __hidprefs_no_value_yet
    end
end

complete -c hidprefs -f
complete -c hidprefs -l backend -x -a 'auto local gnome desktop cinnamon mate kde sway xfce lxqt x11' -d 'Event-system backend for this run'
complete -c hidprefs -l json -n __hidprefs_json_fits -d 'Print JSON'
complete -c hidprefs -l version -d 'Print the version'
complete -c hidprefs -l help -d 'Print help'

complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a tap -d 'Tap level'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a scroll -d 'Scroll level'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a right-click -d 'Right click'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a typing-filter -d 'Typing filter'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a ignore-trackpad-with-mouse -d 'Ignore the trackpad while a mouse is present'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a double-click -d 'Double-click time'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a button-mode -d 'Mouse button mode'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a enclosure-lock -d 'Enclosure lock'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a trackpad -d 'Tap, scroll and right click at once'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a reset -d 'Back to what the event system starts with'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a apply -d 'Apply a JSON profile'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a export -d 'Print every setting as a JSON profile'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a monitor -d 'Print each setting as it changes'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a keyboard-type -d 'Record or look up a keyboard type'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a keys -d 'Exported preference key names'
complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a status -d 'Everything the event system holds'

complete -c hidprefs -n "not __fish_seen_subcommand_from $commands" -a help -d 'The help of a subcommand'

complete -c hidprefs -n "__fish_seen_subcommand_from $switch_settings; and __hidprefs_no_value_yet" -a 'on off true false yes no 1 0'
complete -c hidprefs -n "__fish_seen_subcommand_from tap; and __hidprefs_no_value_yet" -a '0 1 2 3 on off'
complete -c hidprefs -n "__fish_seen_subcommand_from scroll; and __hidprefs_no_value_yet" -a '0 1 2 on off'
complete -c hidprefs -n "__fish_seen_subcommand_from typing-filter; and __hidprefs_no_value_yet" -a '0 1 on off'
complete -c hidprefs -n "__fish_seen_subcommand_from double-click; and __hidprefs_no_value_yet" -a '0.25 0.4 0.5 0.75'
complete -c hidprefs -n "__fish_seen_subcommand_from button-mode; and __hidprefs_no_value_yet" -a '0 1 2'
complete -c hidprefs -n "__fish_seen_subcommand_from help; and __hidprefs_no_value_yet" -a "$commands"
complete -c hidprefs -n "__fish_seen_subcommand_from trackpad" -l tap -x -a '0 1 2 3' -d 'Tap level'
complete -c hidprefs -n "__fish_seen_subcommand_from trackpad" -l scroll -x -a '0 1 2' -d 'Scroll level'
complete -c hidprefs -n "__fish_seen_subcommand_from trackpad" -l right-click -x -a 'on off true false yes no 1 0' -d 'Right click'
complete -c hidprefs -n "__fish_seen_subcommand_from reset" -a "trackpad $settings"
complete -c hidprefs -n "__fish_seen_subcommand_from apply" -F
complete -c hidprefs -n "__fish_seen_subcommand_from apply" -l check -d 'Change nothing; exit 3 when something would change'
complete -c hidprefs -n "__fish_seen_subcommand_from apply" -l saved -d 'Set what hidprefs saved for sessions that do not keep it'
complete -c hidprefs -n "__fish_seen_subcommand_from apply" -l follow -d 'With --saved, stay and set it again when the session loses it'
complete -c hidprefs -n "__fish_seen_subcommand_from keyboard-type; and not __fish_seen_subcommand_from set get" -a 'set get'
