#!/usr/bin/env bash
# Usage: check_option_docs.sh PROGRAM MANPAGE.scd COMPLETION
# Fails when an option that PROGRAM --help prints is missing from the manual
# page source or from the bash completion, so that both follow the options.
set -euo pipefail
program=$1 manpage=$2 completion=$3

help=$("$program" --help)
# Options are the words starting with - or -- and a letter or digit on the
# lines that start (after indentation) with an option.
mapfile -t options < <(printf '%s\n' "$help" | grep -E '^[[:space:]]+-' |
    grep -oE '(^|[[:space:],])--?[[:alnum:]][[:alnum:]-]*' | sed -E 's/^[[:space:],]+//' | sort -u)

if [ "${#options[@]}" -lt 5 ]; then
    echo "found only ${#options[@]} options in the --help of $program: is its layout still understood?"
    exit 1
fi

missing=0
for opt in "${options[@]}"; do
    # The option as a whole word: not part of a longer option.
    pattern="(^|[^[:alnum:]-])${opt}([^[:alnum:]-]|\$)"
    for file in "$manpage" "$completion"; do
        if ! grep -qE -- "$pattern" "$file"; then
            echo "$(basename "$program") $opt is not in $file"
            missing=1
        fi
    done
done
[ "$missing" -eq 0 ] && echo "${#options[@]} options of $(basename "$program") documented and completed: ${options[*]}"
exit "$missing"
