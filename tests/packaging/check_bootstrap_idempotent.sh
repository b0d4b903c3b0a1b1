#!/usr/bin/env bash
# scripts/bootstrap on a machine that has every package: it says so and calls
# no apt-get. An apt-get (and a sudo passing through to it) placed first on
# PATH records any call and fails.
#   check_bootstrap_idempotent.sh SOURCE_DIR
set -euo pipefail
src=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cat >"$scratch/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$(dirname "$0")/apt-calls"
exit 1
STUB
cat >"$scratch/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
chmod +x "$scratch/apt-get" "$scratch/sudo"

if ! out=$(PATH="$scratch:$PATH" bash "$src/scripts/bootstrap" 2>&1); then
  echo "bootstrap failed: $out"
  exit 1
fi
if [ -e "$scratch/apt-calls" ]; then
  echo "bootstrap called apt although every package is installed:"
  cat "$scratch/apt-calls"
  echo "$out"
  exit 1
fi
case "$out" in
  *"all packages present"*) echo "$out" ;;
  *) echo "unexpected output: $out"; exit 1 ;;
esac
