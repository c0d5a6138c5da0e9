# fish completion for hidprefs(1)

set -l settings tap scroll right-click typing-filter ignore-trackpad-with-mouse double-click button-mode enclosure-lock
set -l commands $settings trackpad reset apply export monitor keyboard-type keys status
set -l switch_settings right-click ignore-trackpad-with-mouse enclosure-lock

complete -c hidprefs -f
complete -c hidprefs -l backend -x -a 'auto local gnome desktop cinnamon mate kde sway xfce lxqt x11' -d 'Event-system backend for this run'
complete -c hidprefs -l json -d 'Print JSON'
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

complete -c hidprefs -n "__fish_seen_subcommand_from $switch_settings" -a 'on off true false yes no 1 0'
complete -c hidprefs -n "__fish_seen_subcommand_from trackpad" -l tap -x -d 'Tap level'
complete -c hidprefs -n "__fish_seen_subcommand_from trackpad" -l scroll -x -d 'Scroll level'
complete -c hidprefs -n "__fish_seen_subcommand_from trackpad" -l right-click -x -a 'on off true false yes no 1 0' -d 'Right click'
complete -c hidprefs -n "__fish_seen_subcommand_from reset" -a "trackpad $settings"
complete -c hidprefs -n "__fish_seen_subcommand_from apply" -F
complete -c hidprefs -n "__fish_seen_subcommand_from apply" -l check -d 'Change nothing; exit 3 when something would change'
complete -c hidprefs -n "__fish_seen_subcommand_from keyboard-type; and not __fish_seen_subcommand_from set get" -a 'set get'
