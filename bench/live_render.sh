# Sourced by bench/host and bench/live-table: one run of the live table on a
# terminal of 50 by 120 (script(1)).
#
# live_render WORK POLL TAGS ARGS...: CPU of qx768-poll's main thread per
# render (ms) and renders a second, over 5 s after 3 s of start-up, of
# POLL ARGS... --tags TAGS -l 0 (WORK: a directory for its files).
live_render() {
  local work="$1" poll="$2" tags="$3"
  shift 3
  local out="$work/live.$(basename "$tags").$$" script_pid pid c0 c1 f0 f1
  printf 'stty rows 50 cols 120\nexec %q' "$poll" >"$work/live.sh"
  printf ' %q' "$@" --tags "$tags" -l 0 >>"$work/live.sh"
  script -qfc "bash $work/live.sh" /dev/null >"$out" 2>&1 </dev/null &
  script_pid=$!
  sleep 3
  # script(1) runs a shell that runs the script, which becomes qx768-poll.
  pid="$script_pid"
  for _ in 1 2 3 4; do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = qx768-poll ] && break
    pid="$(pgrep -P "$pid" | head -1)"
    [ -n "$pid" ] || break
  done
  # The main thread's time run, from its schedstat (nanoseconds).
  c0="$(awk '{ printf "%.9f\n", $1 / 1e9 }' "/proc/$pid/task/$pid/schedstat")"
  f0="$(grep -a -o $'\033\[H' "$out" | wc -l)"
  sleep 5
  c1="$(awk '{ printf "%.9f\n", $1 / 1e9 }' "/proc/$pid/task/$pid/schedstat")"
  f1="$(grep -a -o $'\033\[H' "$out" | wc -l)"
  kill -INT "$pid" 2>/dev/null || true
  wait "$script_pid" 2>/dev/null || true
  rm -f "$out"
  awk -v a="$c0" -v b="$c1" -v x="$f0" -v y="$f1" 'BEGIN { if (y > x) printf "%.2f %.1f\n", 1000 * (b - a) / (y - x), (y - x) / 5; else print "n/a n/a" }'
}
