# bash completion for qx768-poll                           -*- shell-script -*-

_qx768_poll()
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
        --device | --listen)
            COMPREPLY=($(compgen -f -- "${cur:-/dev/tty}"))
            return ;;
        --tags | --csv | --sim-memory | --capture | --mqtt-ca | --mqtt-credentials | --influx-token-file | --http-token-file)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        -t)
            COMPREPLY=($(compgen -W '0 1 3 4 coil di ir hr' -- "$cur"))
            return ;;
        --driver)
            COMPREPLY=($(compgen -f -X '!*.so*' -- "$cur") $(compgen -d -- "$cur"))
            return ;;
        --sim)
            COMPREPLY=($(compgen -c -- "$cur") $(compgen -f -- "$cur"))
            return ;;
        -P | --parity)
            COMPREPLY=($(compgen -W 'none even odd' -- "$cur"))
            return ;;
        -d | --data-bits)
            COMPREPLY=($(compgen -W '7 8' -- "$cur"))
            return ;;
        -s | --stop-bits)
            COMPREPLY=($(compgen -W '1 2' -- "$cur"))
            return ;;
        -b | --baud)
            COMPREPLY=($(compgen -W '1200 2400 4800 9600 19200 38400 57600 115200' -- "$cur"))
            return ;;
        --capture-max)
            COMPREPLY=($(compgen -W '1MB 10MB 100MB' -- "$cur"))
            return ;;
        --write-mode)
            COMPREPLY=($(compgen -W 'plc image' -- "$cur"))
            return ;;
        --write-function)
            COMPREPLY=($(compgen -W '5 6 15 16 5,6 5,16 15,6 15,16' -- "$cur"))
            return ;;
        -m)
            COMPREPLY=($(compgen -W 'rtu tcp' -- "$cur"))
            return ;;
        --mqtt)
            COMPREPLY=($(compgen -W 'mqtt:// mqtts://' -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        --influx)
            COMPREPLY=($(compgen -W 'http://localhost:8086/write?db= http://localhost:8086/api/v2/write?org=' -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        --mqtt-deadband | --mqtt-every | --mqtt-backlog | --mqtt-discovery-prefix | --mqtt-writable | --influx-name | --influx-buffer)
            return ;;
        --tcp | --modbus-tcp | -v | --write | --read-once | -r | -c | -a | --station | --retries | --demote-after | --demote-max | --block | --tag | \
        -o | --timeout | -p | --char-timeout | --late-guard | -l | --interval | --rts-before | --rts-after | \
        --sim-drop | --sim-corrupt | --sim-truncate | --sim-garbage | --sim-delay | --sim-seed)
            return ;;
        -C | --polls | --scan)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '
            --device -b --baud -P --parity -d --data-bits -s --stop-bits
            --rs485 --rts-before --rts-after --echo --tcp --modbus-tcp --simulate --listen --sim
            --sim-drop --sim-corrupt --sim-truncate --sim-garbage --sim-delay --sim-seed --sim-memory --sim-verbose
            -o --timeout -m -p --char-timeout --late-guard
            --driver -a --station --retries --demote-after --demote-max --block --record-framing --exact --multi-station --write-mode --write-function --tag
            --tags -v --write --read-once -t -r -c -B -0
            -1 --once -C --polls -l --interval --json --trace --plan --interactive --csv --capture --capture-max --http --http-writes --http-token-file --http-trend -q --quiet
            --mqtt --mqtt-ca --mqtt-credentials --mqtt-deadband --mqtt-every --mqtt-backlog --mqtt-discovery
            --mqtt-discovery-prefix --mqtt-writes --mqtt-writable
            --influx --influx-token-file --influx-name --influx-buffer --influx-stdout
            --scan --scan-serial -u --report-id --identify --probe --probe-writes
            -V --version -h --help' -- "$cur"))
    fi
} &&
    complete -o default -F _qx768_poll qx768-poll
