# SPDX-License-Identifier: MIT
# bash completion for hidprefs(1)

_hidprefs() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local settings="tap scroll right-click typing-filter ignore-trackpad-with-mouse double-click
                    button-mode enclosure-lock"
    local commands="$settings trackpad reset apply export monitor keyboard-type keys status help"
    local backends="auto local gnome desktop cinnamon mate kde sway xfce lxqt x11"
    local switches="on off true false yes no 1 0"

    case $prev in
    --backend)
        mapfile -t COMPREPLY < <(compgen -W "$backends" -- "$cur")
        return ;;
    --right-click)
        mapfile -t COMPREPLY < <(compgen -W "$switches" -- "$cur")
        return ;;
    --tap)
        mapfile -t COMPREPLY < <(compgen -W "0 1 2 3" -- "$cur")
        return ;;
    --scroll)
        mapfile -t COMPREPLY < <(compgen -W "0 1 2" -- "$cur")
        return ;;
    esac

    # The subcommand, and where it is, past the global options.
    local i at=0 command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --backend) ((i++)) ;;
        -*) ;;
        *)
            command=${words[i]}
            at=$i
            break ;;
        esac
    done

    # A setting's values: offered as its one argument; after a value nothing
    # more is right (--json with a value is a usage error).
    local words_after=$((cword - at - 1)) options="--json --help" values=""
    case $command in
    tap) values="0 1 2 3 on off" ;;
    scroll) values="0 1 2 on off" ;;
    typing-filter) values="0 1 on off" ;;
    right-click | ignore-trackpad-with-mouse | enclosure-lock) values=$switches ;;
    double-click) values="0.25 0.4 0.5 0.75" ;;
    button-mode) values="0 1 2" ;;
    esac
    if [[ -n $values ]]; then
        if ((words_after > 0)); then
            COMPREPLY=()
        elif [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--json --help" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
        fi
        return
    fi
    case $command in
    "")
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--backend --json --version --help" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return ;;
    help) options=$commands ;;
    trackpad)
        # Values and --json exclude each other.
        options="--tap --scroll --right-click --json --help"
        for ((i = at + 1; i < cword; i++)); do
            case ${words[i]} in
            --tap | --scroll | --right-click) options="--tap --scroll --right-click --help" ;;
            --json) options="--help" ;;
            esac
        done ;;
    reset) options="trackpad $settings --help" ;;
    apply)
        if [[ $cur == -* ]]; then
            options="--check --saved --follow --help"
        else
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
            return
        fi ;;
    export | keys) options="--json --help" ;;
    monitor | status) options="--json --help" ;;
    keyboard-type)
        if [[ $words_after -eq 0 ]]; then
            options="set get --help"
        elif [[ ${words[at + 1]} == get ]]; then
            options="--json --help"
        else
            options="--help"
        fi ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}

complete -F _hidprefs hidprefs
