#!/bin/sh
# Runs the built-in show headless to scene6+10 (no recording) and reports how
# many times faster than real time it ran, with the peak resident memory.
#
#   bench/show_speed.sh [BUILD_DIR] [RUNS] [OTHER_BUILD_DIR]
#
# BUILD_DIR defaults to build-perf next to the repository; RUNS (default 3)
# runs are made and the fastest is reported. Machine seconds are the virtual
# PC's clock at the program's exit (power-on to exit, as the trace's exit line
# gives them); show seconds count from the clock start.
#
# With OTHER_BUILD_DIR (say, a build from before a change) each run of
# BUILD_DIR is followed by one of the other build, so that both see the same
# load on a shared machine, and the ratio of their fastest wall times is
# reported as well. The median of the runs is given beside each fastest.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/../build-perf"}
runs=${2:-3}
other=${3:-}
bin="$build/moonvale"
[ -x "$bin" ] || { echo "show_speed: no $bin (build it first)" >&2; exit 1; }
if [ -n "$other" ]; then
  [ -x "$other/moonvale" ] || { echo "show_speed: no $other/moonvale (build it first)" >&2; exit 1; }
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

best_wall=""
best_user=""
other_wall=""
peak=0
i=0
while [ "$i" -lt "$runs" ]; do
  /usr/bin/time -f '%e %U %M' -o "$tmp/time" "$bin" --headless --stop-after scene6+10 \
    --trace "$tmp/trace.jsonl" >/dev/null
  read -r wall user rss <"$tmp/time"
  echo "$wall" >>"$tmp/walls"
  if [ -z "$best_wall" ] || awk "BEGIN{exit !($wall < $best_wall)}"; then
    best_wall=$wall
    best_user=$user
  fi
  [ "$rss" -gt "$peak" ] && peak=$rss
  if [ -n "$other" ]; then
    /usr/bin/time -f '%e' -o "$tmp/other_time" "$other/moonvale" --headless --stop-after scene6+10 >/dev/null
    read -r wall <"$tmp/other_time"
    echo "$wall" >>"$tmp/other_walls"
    if [ -z "$other_wall" ] || awk "BEGIN{exit !($wall < $other_wall)}"; then other_wall=$wall; fi
  fi
  i=$((i + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }

# Microseconds of the clock start and of the exit, from the trace.
start_us=$(grep -m1 '"ev":"pit"' "$tmp/trace.jsonl" | sed 's/.*"us":\([0-9]*\).*/\1/')
exit_us=$(grep '"ev":"exit"' "$tmp/trace.jsonl" | sed 's/.*"us":\([0-9]*\).*/\1/')
awk -v s="$start_us" -v e="$exit_us" -v w="$best_wall" -v u="$best_user" -v m="$peak" -v n="$runs" \
  -v med="$(median "$tmp/walls")" 'BEGIN {
  machine = e / 1e6; show = (e - s) / 1e6;
  printf "machine seconds  %.2f (power-on to exit)\n", machine;
  printf "show seconds     %.2f (clock start to exit)\n", show;
  printf "wall seconds     %.2f (fastest of %d; user %.2f; median %.2f)\n", w, n, u, med;
  printf "machine / wall   %.1fx real time\n", machine / w;
  printf "show / wall      %.1fx real time\n", show / w;
  printf "peak RSS         %.1f MB (%d KB)\n", m / 1024, m;
}'
if [ -n "$other" ]; then
  awk -v w="$best_wall" -v o="$other_wall" -v n="$runs" -v med="$(median "$tmp/other_walls")" 'BEGIN {
    printf "other build      %.2f s wall (fastest of %d, alternating; median %.2f)\n", o, n, med;
    printf "other / this     %.2f times the wall time\n", o / w;
  }'
fi
