#!/bin/sh
# Time from process start to the key prompt with the built-in asset set:
# the headless show stopped at show time 0 (the prompt is answered at once,
# so the run ends right after it). Reports the fastest and the median of
# RUNS runs, in milliseconds.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/../build-perf"}
runs=${2:-20}
bin="$build/moonvale"
[ -x "$bin" ] || { echo "startup: no $bin (build it first)" >&2; exit 1; }
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
i=0
while [ "$i" -lt "$runs" ]; do
  t0=$(date +%s%N)
  "$bin" --headless --stop-after 0 >/dev/null
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000)) >>"$tmp"
  i=$((i + 1))
done
sort -n "$tmp" | awk '{ v[NR] = $1 } END {
  printf "start-up to prompt: fastest %.1f ms, median %.1f ms (%d runs)\n", v[1] / 1000, v[int((NR + 1) / 2)] / 1000, NR
}'
