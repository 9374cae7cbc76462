# bash completion for pinglark-cli                          -*- shell-script -*-
#
# Every command and option that 'pinglark-cli --help' and
# 'pinglark-cli COMMAND --help' list must be offered here.
# Works on its own; uses bash-completion's _filedir when that is loaded.

_pinglark_cli_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_pinglark_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--option=value" arrives as three words when "=" breaks words.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()

    local commands='test scan expand repin hosts import check schedule help'
    local subcommands='write show remove history undo restore'
    local schedules='on off status'
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "$commands -h --help --version" -- "$cur"))
        return
    fi

    local cmd=${COMP_WORDS[1]}
    case $cmd in
    help)
        if ((COMP_CWORD == 2)); then
            COMPREPLY=($(compgen -W "${commands% help}" -- "$cur"))
        elif ((COMP_CWORD == 3)) && [[ ${COMP_WORDS[2]} == hosts ]]; then
            COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
        elif ((COMP_CWORD == 3)) && [[ ${COMP_WORDS[2]} == schedule ]]; then
            COMPREPLY=($(compgen -W "$schedules" -- "$cur"))
        fi
        return
        ;;
    hosts)
        if ((COMP_CWORD == 2)); then
            COMPREPLY=($(compgen -W "$subcommands -h --help" -- "$cur"))
            return
        fi
        cmd="hosts ${COMP_WORDS[2]}"
        ;;
    schedule)
        if ((COMP_CWORD == 2)); then
            COMPREPLY=($(compgen -W "$schedules -h --help" -- "$cur"))
            return
        fi
        cmd="schedule ${COMP_WORDS[2]}"
        ;;
    esac

    case $prev in
    --ca-file | --hosts-file | --from)
        _pinglark_cli_files
        return
        ;;
    --every)
        COMPREPLY=($(compgen -W '1h 2h 3h 4h 6h 8h 12h 24h' -- "$cur"))
        return
        ;;
    --host | --template | --workers | --timeout | --repeat | --hosts | --limit | --count | --max-ms)
        # A value of the user's own.
        return
        ;;
    esac

    local probe='--host --template --workers --timeout --ca-file'
    local output='--repeat --keep-going --csv --json --write-hosts --hosts --hosts-file'
    local opts
    case $cmd in
    test) opts="$probe $output" ;;
    scan) opts="--limit --random $probe --then-test $output" ;;
    expand) opts='--random --count' ;;
    repin) opts="--max-ms --from --scan --limit --random --dry-run --scheduled --json $probe --repeat --hosts --hosts-file" ;;
    'schedule on') opts='--every --hosts' ;;
    'schedule off') opts='' ;;
    'schedule status') opts='--json' ;;
    'hosts write' | 'hosts remove') opts='--hosts --hosts-file' ;;
    'hosts show') opts="--check --hosts --hosts-file --json $probe --repeat" ;;
    'hosts history') opts='--hosts-file --json' ;;
    'hosts undo') opts='--hosts-file' ;;
    'hosts restore') opts='--force --hosts-file' ;;
    import) opts='--online' ;;
    check) opts='--host --template --timeout --repeat --ca-file --json' ;;
    *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts -h --help" -- "$cur"))
        [[ $cmd == test && $cur == - ]] && COMPREPLY+=(-)
        return
    fi

    case $cmd in
    test)
        _pinglark_cli_files
        ;;
    import)
        local w
        for w in "${COMP_WORDS[@]:2:COMP_CWORD-2}"; do
            if [[ $w == --online ]]; then
                COMPREPLY=($(compgen -W 'official4 ext4 ext6 full4 full6' -- "$cur"))
                return
            fi
        done
        ;;
    esac
} &&
    complete -F _pinglark_cli pinglark-cli

# ex: filetype=sh
