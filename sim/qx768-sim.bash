# bash completion for qx768-sim                            -*- shell-script -*-

_qx768_sim()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # --option=value: bash splits the word at the equals sign.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi

    # Options that take a value, and what the value is.
    case $prev in
        --device)
            COMPREPLY=($(compgen -f -- "${cur:-/dev/tty}"))
            return ;;
        --parity)
            COMPREPLY=($(compgen -W 'N E O' -- "$cur"))
            return ;;
        --data-bits)
            COMPREPLY=($(compgen -W '7 8' -- "$cur"))
            return ;;
        --stop-bits)
            COMPREPLY=($(compgen -W '1 2' -- "$cur"))
            return ;;
        --capture | --replay)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --replay-unknown)
            COMPREPLY=($(compgen -W 'exception silence' -- "$cur"))
            return ;;
        --tcp-units)
            COMPREPLY=($(compgen -W 'device gateway' -- "$cur"))
            return ;;
        --capture-max)
            COMPREPLY=($(compgen -W '1MB 10MB 100MB' -- "$cur"))
            return ;;
        --baud)
            COMPREPLY=($(compgen -W '1200 2400 4800 9600 19200 38400 57600 115200' -- "$cur"))
            return ;;
        --memory)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --tcp-listen | --modbus-tcp-listen | --station | --stations | --coils | --discrete-inputs | --holding-registers | \
        --input-registers | --drop | --corrupt | --truncate | --garbage | --delay | --seed | --max-connections | \
        --idle-timeout | --identity | --refuse-function)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '
            --pty --device --baud --parity --data-bits --stop-bits --tcp-listen --modbus-tcp-listen
            --max-connections --idle-timeout --station --stations --tcp-units --record-framing
            --coils --discrete-inputs --holding-registers --input-registers --memory
            --identity --refuse-function --check-host-settings
            --drop --corrupt --truncate --garbage --delay --echo --seed
            --capture --capture-max --replay --replay-order --replay-timing --replay-unknown
            --verbose --help --version' -- "$cur"))
    fi
} &&
    complete -o default -F _qx768_sim qx768-sim
