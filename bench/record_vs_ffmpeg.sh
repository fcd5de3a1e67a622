#!/bin/sh
# record_vs_ffmpeg.sh - moonvale recording an .mp4 against ffmpeg alone
# encoding the very same frames with the same settings, and the memory of
# each while they do.
#
#   bench/record_vs_ffmpeg.sh [BUILD_DIR] [SEEK] [STOP] [QUALITY] [RUNS]
#
# The span SEEK to STOP (show seconds; default 150 to 180, the city and the
# tower) is first recorded as a Y4M 4:2:0 at 1440x1080: the frames, byte for
# byte, that moonvale pipes to ffmpeg for an .mp4 (ffmpeg_pipe.h). Then,
# RUNS times (default 3), one after the other so that both see the same
# load:
#   ffmpeg alone    ffmpeg -i span.y4m with the encoder options of QUALITY
#   moonvale        --seek SEEK --stop-after STOP --record-video x.mp4
# and reports wall times, their ratio (moonvale / ffmpeg alone), the CPU
# time of each (moonvale's with its ffmpeg: the ratio a loaded host
# disturbs least), and the peak resident memory of ffmpeg alone, of moonvale and of the ffmpeg it
# started (VmHWM, read while they run). The encoder options below must be
# kept as src/host/capture/ffmpeg_pipe.cpp and video_quality.h give them.
set -eu
build=${1:-build}
seek=${2:-150}
stop=${3:-180}
quality=${4:-standard}
runs=${5:-3}
bin="$build/moonvale"
work=$(mktemp -d "${TMPDIR:-/tmp}/moonvale-rvf.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

case "$quality" in
  fast) preset=veryfast crf=18 ;;
  standard) preset=medium crf=16 ;;
  best) preset=slow crf=14 ;;
  *) echo "QUALITY is fast, standard or best" >&2; exit 2 ;;
esac

now() { date +%s.%N; }
hwm_kb() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status" 2>/dev/null || true; }

"$bin" --headless --seek "$seek" --stop-after "$stop" --record-video "$work/span.y4m" --video-chroma 420 >/dev/null
frames=$(( ($(stat -c %s "$work/span.y4m") - $(head -n 1 "$work/span.y4m" | wc -c)) / (6 + 1440 * 1080 * 3 / 2) ))
echo "span: show $seek s to $stop s, $frames frames of 1440x1080 4:2:0, quality $quality ($preset, crf $crf)"

for run in $(seq "$runs"); do
  t0=$(now)
  /usr/bin/time -f "%M %U %S" -o "$work/alone.rss" ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f yuv4mpegpipe -i "$work/span.y4m" -c:v libx264 -preset "$preset" -crf "$crf" \
    -x264-params threads=6:rc-lookahead=20 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 \
    -color_trc bt709 -color_range tv -chroma_sample_location center -movflags +faststart -f mp4 "$work/alone.mp4"
  t1=$(now)
  read -r alone_rss alone_user alone_sys <"$work/alone.rss"
  rm -f "$work/alone.mp4"

  t2=$(now)
  /usr/bin/time -f "%U %S" -o "$work/moonvale.cpu" "$bin" --headless --seek "$seek" --stop-after "$stop" \
    --record-video "$work/moonvale.mp4" --video-quality "$quality" >/dev/null &
  timer=$!
  pid=
  while [ -z "$pid" ] && kill -0 "$timer" 2>/dev/null; do
    pid=$(cat "/proc/$timer/task/"*/children 2>/dev/null | tr -d ' ' || true)
    [ -n "$pid" ] || sleep 0.05
  done
  own=0 enc=0 both=0
  while [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; do
    m=$(hwm_kb "$pid")
    e=0
    for child in $(cat "/proc/$pid/task/"*/children 2>/dev/null); do
      c=$(hwm_kb "$child")
      [ -n "$c" ] && e=$((e + c))
    done
    [ -n "$m" ] && [ "$m" -gt "$own" ] && own=$m
    [ "$e" -gt "$enc" ] && enc=$e
    [ -n "$m" ] && [ $((m + e)) -gt "$both" ] && both=$((m + e))
    sleep 0.2
  done
  wait "$timer"
  t3=$(now)
  read -r m_user m_sys <"$work/moonvale.cpu"
  rm -f "$work/moonvale.mp4"
  awk -v r="$run" -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v ar="$alone_rss" -v o="$own" -v e="$enc" \
    -v s="$both" -v f="$frames" -v au="$alone_user" -v as="$alone_sys" -v mu="$m_user" -v ms="$m_sys" 'BEGIN {
      wa = b - a; wm = d - c; ca = au + as; cm = mu + ms
      printf "run %d: ffmpeg alone %6.2f s (%5.1f fps, %4.0f MB)   moonvale %6.2f s (%5.1f fps)   ratio %.3f\n",
        r, wa, f / wa, ar / 1024, wm, f / wm, wm / wa
      printf "       CPU: ffmpeg alone %.1f s, moonvale with its ffmpeg %.1f s (ratio %.3f)\n", ca, cm, cm / ca
      printf "       moonvale %4.0f MB + its ffmpeg %4.0f MB (peaks), together at most %4.0f MB\n",
        o / 1024, e / 1024, s / 1024 }'
done
