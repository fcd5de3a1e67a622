#!/bin/sh
# record_speed.sh - how fast the headless show runs while recording, as a
# multiple of real time (show time / wall time), for the show from power-on
# up to SPEC (default scene6+10, the whole show).
#
#   bench/record_speed.sh [BUILD_DIR] [SPEC]
#
# Four runs: no recording; --record-audio; .y4m at 1440x1080 (4:4:4) with
# the WAV, the Y4M written into a named pipe drained to /dev/null by cat (so
# the figure is the recorder's own cost and not the disk's: the whole show
# is ~85 GB of Y4M), and for comparison the same number of bytes written
# into that pipe by dd, the most any recorder could do through it; a PNG
# folder at 1440x1080 (on disk, removed afterwards).
set -eu
build=${1:-/work/build-rec}
spec=${2:-scene6+10}
bin="$build/moonvale"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s.%N; }

# The show time of the span, from the trace's exit line (microseconds).
"$bin" --headless --stop-after "$spec" --trace "$work/t.jsonl" >/dev/null
show_us=$(sed -n 's/.*"us":\([0-9]*\),"ev":"exit".*/\1/p' "$work/t.jsonl" | tail -n 1)
show_s=$(awk "BEGIN { printf \"%.3f\", $show_us / 1e6 }")
echo "span: power-on to $spec = $show_s s of show"

run() {
  label=$1
  shift
  t0=$(now)
  "$bin" --headless --stop-after "$spec" "$@" >/dev/null
  t1=$(now)
  awk -v l="$label" -v s="$show_s" -v a="$t0" -v b="$t1" \
    'BEGIN { w = b - a; printf "%-32s wall %8.2f s   %8.2fx real time\n", l, w, s / w }'
}

run "no recording"
run "--record-audio" --record-audio "$work/a.wav"
rm -f "$work/a.wav"
mkfifo "$work/v.y4m"
cat "$work/v.y4m" >/dev/null &
drain=$!
run "y4m 1440x1080 (pipe) + WAV" --record-video "$work/v.y4m" --record-audio "$work/a.wav"
wait "$drain"
rm -f "$work/a.wav"
# The ceiling of the Y4M figure: as many bytes through the same kind of
# pipe, written by dd from /dev/zero in 4 MiB blocks.
blocks=$(awk -v s="$show_s" 'BEGIN { printf "%d", s * 25175000 / 359200 * (6 + 3 * 1440 * 1080) / 4194304 }')
cat "$work/v.y4m" >/dev/null &
drain=$!
t0=$(now)
dd if=/dev/zero bs=4M count="$blocks" status=none >"$work/v.y4m"
t1=$(now)
wait "$drain"
awk -v s="$show_s" -v a="$t0" -v b="$t1" \
  'BEGIN { w = b - a; printf "%-32s wall %8.2f s   %8.2fx real time\n", "the same bytes, dd into the pipe", w, s / w }'
run "PNG folder 1440x1080" --record-video "$work/png"
echo "PNG folder: $(ls "$work/png" | wc -l) files, $(du -sh "$work/png" | cut -f1)"
