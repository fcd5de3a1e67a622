#!/usr/bin/env bash
# Runs the show in a window on a private Xvfb server and reports the CPU time
# it used against the wall time: how much of a core the window host costs.
#
#   bench/window_cpu.sh [--prompt | --scene N] [SECONDS]
#   bench/window_cpu.sh --table [SECONDS]
#
#   SECONDS     how long to measure (default 60): seconds of show time after
#               the key prompt is answered (--stop-after), the whole run
#               from start-up counted;
#   --prompt    the wall time spent waiting at the key prompt before the
#               window is closed;
#   --scene N   SECONDS of wall time from the moment scene N is set up: the
#               process's CPU time is read then and again SECONDS later (the
#               show before the scene is not counted). When the scene starts
#               is learnt from a headless run's trace first (its time after
#               the prompt's key; the show is the same in a window). With
#               SEEK=1 the window skips there (--seek sceneN+0) instead of
#               playing up to it, and the measurement starts 5 s after the
#               window opens (the seek itself takes a second or two);
#               AT=S seeks to S seconds into the scene instead
#               (--seek sceneN+S: the point scene fills its disk by +25).
#   --table     every scene in the show's order, SECONDS each (default 15),
#               skipped to with --seek as SEEK=1 does, as a Markdown table of
#               per cent of one core (moonvale, and Xvfb in brackets). With
#               OTHER set to a second binary (say, the build before a
#               change) each scene is measured with OTHER right after
#               MOONVALE, so that both see the same load, in a second
#               column. RUNS (default 1) repeats each measurement and gives
#               the median.
#
# Environment: MOONVALE (the binary, default build/moonvale), MOONVALE_DATA
# (the data folder, default: the built-in set), WINDOW (the window size,
# default 960x720; 'default' lets moonvale choose it for the screen), SCREEN
# (the X screen, default 1280x1024; moonvale's own choice is 960x720 there,
# 1600x1200 on 2560x1440), RENDERER (passed as --renderer when set), SCREENSHOT (a PNG file:
# the X screen, taken just before the measurement ends; needs ImageMagick's
# import). Needs Xvfb, xdotool (Debian: xvfb, xauth, xdotool).
set -euo pipefail
cd "$(dirname "$0")/.."

prompt=0
scene=""
if [ "${1:-}" = "--table" ]; then
  seconds=${2:-15}
  self="$(pwd)/bench/window_cpu.sh"
  runs=${RUNS:-1}
  # Per cent of one core of moonvale and of Xvfb, as "12.3 (4.5)".
  # A run that fails (it says why on stderr) gives no line.
  measure() {
    { MOONVALE="$1" SEEK=1 "$self" --scene "$2" "$seconds" || true; } | awk '
      /of one core/ && /wall/ { for (i = 1; i <= NF; ++i) if ($i ~ /%$/) { sub(/%/, "", $i); m = $i } }
      /X server/ { for (i = 1; i <= NF; ++i) if ($i ~ /%$/) { sub(/%/, "", $i); x = $i } }
      END { if (m != "") print m, x }'
  }
  # The median of RUNS values of "moonvale xvfb" lines.
  median() {
    sort -n | awk 'NF { m[++n] = $1; x[n] = $2 }
      END { if (n == 0) { printf "failed"; exit } i = int((n + 1) / 2); printf "%.1f %% (%.1f %%)", m[i], x[i] }'
  }
  header="| scene | ${MOONVALE:-build/moonvale} |"
  rule="|---|---|"
  if [ -n "${OTHER:-}" ]; then header="$header $OTHER |"; rule="$rule---|"; fi
  echo "${WINDOW:-960x720} window, ${RENDERER:-auto} renderer, $seconds s a scene, median of $runs"
  echo "$header"
  echo "$rule"
  for n in 2 0 1 3 4 5 6; do
    this=""
    other=""
    for _ in $(seq "$runs"); do
      this="$this$(measure "${MOONVALE:-build/moonvale}" "$n")
"
      [ -n "${OTHER:-}" ] && other="$other$(measure "$OTHER" "$n")
"
    done
    line="| $n | $(printf '%s' "$this" | median) |"
    [ -n "${OTHER:-}" ] && line="$line $(printf '%s' "$other" | median) |"
    echo "$line"
  done
  exit 0
elif [ "${1:-}" = "--prompt" ]; then
  prompt=1
  shift
elif [ "${1:-}" = "--scene" ]; then
  scene=${2:?--scene needs a scene number}
  shift 2
fi
seconds=${1:-60}
binary=${MOONVALE:-build/moonvale}
window=${WINDOW:-960x720}

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window_cpu: $tool is needed (apt-get install xvfb xauth xdotool)" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "window_cpu: no binary at $binary (set MOONVALE)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
moonvale_pid=""
cleanup() {
  [ -n "$moonvale_pid" ] && kill "$moonvale_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 "${SCREEN:-1280x1024}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "window_cpu: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

clock_ticks=$(getconf CLK_TCK)
# CPU seconds (user + system) of a running process, all its threads.
cpu_of() { awk -v hz="$clock_ticks" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }
now() { date +%s.%N; }
screenshot() {
  [ -n "${SCREENSHOT:-}" ] || return 0
  import -window root "$SCREENSHOT" 2>/dev/null || echo "window_cpu: no screenshot (ImageMagick's import?)" >&2
}

args=()
[ -n "${MOONVALE_DATA:-}" ] && args+=(--data "$MOONVALE_DATA")
[ "$window" = default ] || args+=(--window "$window")
[ -n "${RENDERER:-}" ] && args+=(--renderer "$RENDERER")
if [ -n "$scene" ]; then
  # Where the scene starts: seconds after the key that answers the prompt.
  "$binary" ${MOONVALE_DATA:+--data "$MOONVALE_DATA"} --headless --stop-after "scene$scene+0" --trace "$work/trace.jsonl" >/dev/null 2>&1 || true
  offset=$(awk -v scene="$scene" -F'[:,]' '
    /"ev":"key"/ && key == "" { key = $4 }
    $0 ~ "\"ev\":\"scene\",\"scene\":" scene "}" { printf "%.3f", ($4 - key) / 1e6; exit }' "$work/trace.jsonl")
  [ -n "$offset" ] || { echo "window_cpu: the show has no scene $scene" >&2; exit 1; }
  if [ "${SEEK:-0}" = 1 ]; then
    args+=(--seek "scene$scene+${AT:-0}")
    offset=5
  fi
elif [ "$prompt" = 0 ]; then
  args+=(--stop-after "$seconds")
fi

start=$(now)
# The subshell reports its child's CPU time with `times` when it ends.
( set +e; "$binary" "${args[@]}" >"$work/stdout" 2>"$work/stderr"; status=$?; times >"$work/times"; exit $status ) &
runner=$!

window_id=$(timeout 20 xdotool search --sync --name '^moonvale$' | head -n 1) || {
  echo "window_cpu: no window appeared:" >&2
  cat "$work/stderr" >&2
  exit 1
}
moonvale_pid=$(xdotool getwindowpid "$window_id")
size=$(xdotool getwindowgeometry "$window_id" | awk '/Geometry/ { print $2 }')
answer_prompt() {
  for _ in $(seq 200); do
    grep -q "press any key" "$work/stdout" 2>/dev/null && break
    sleep 0.05
  done
  xdotool windowfocus --sync "$window_id" key Return
}

if [ -n "$scene" ]; then
  [ "${SEEK:-0}" = 1 ] || answer_prompt
  sleep "$offset"
  kill -0 "$moonvale_pid" 2>/dev/null || { echo "window_cpu: the show ended before scene $scene" >&2; exit 1; }
  start=$(now)
  cpu0=$(cpu_of "$moonvale_pid")
  xvfb0=$(cpu_of "$xvfb_pid")
  sleep "$seconds"
  end=$(now)
  cpu1=$(cpu_of "$moonvale_pid")
  xvfb1=$(cpu_of "$xvfb_pid")
  screenshot
  kill -TERM "$moonvale_pid"
  wait "$runner" || true
  moonvale_pid=""
  awk -v start="$start" -v end="$end" -v c0="$cpu0" -v c1="$cpu1" -v x0="$xvfb0" -v x1="$xvfb1" \
      -v scene="$scene" -v window="$size" -v secs="$seconds" -v offset="$([ "${SEEK:-0}" = 1 ] && echo 5)" \
      -v at="$([ "${SEEK:-0}" = 1 ] && [ "${AT:-0}" != 0 ] && echo "$AT")" 'BEGIN {
    wall = end - start
    cpu = c1 - c0
    x = x1 - x0
    printf "moonvale in a %s window, %s s from %s scene %s%s\n", window, secs,
           offset == "" ? "the start of" : "about " offset " s into", scene, at == "" ? "" : " (sought to +" at " s)"
    printf "  wall %.2f s, CPU %.2f s: %.1f%% of one core\n", wall, cpu, 100 * cpu / wall
    printf "  X server (Xvfb) CPU %.2f s: %.1f%% of one core\n", x, 100 * x / wall
  }'
  exit 0
fi

if [ "$prompt" = 1 ]; then
  sleep "$seconds"
  screenshot
  # As closing the window does: Escape, and the show ends by itself.
  kill -TERM "$moonvale_pid"
else
  answer_prompt
  if [ -n "${SCREENSHOT:-}" ]; then
    sleep "$(awk -v s="$seconds" 'BEGIN { print (s > 2 ? s - 2 : 0) }')"
    screenshot
  fi
fi

set +e
wait "$runner"
status=$?
set -e
moonvale_pid=""
end=$(now)
xvfb_cpu=$(cpu_of "$xvfb_pid")

# Second line of `times`: the children's user and system time, like 0m1.234s.
read -r user sys < <(sed -n 2p "$work/times" | awk '{
  split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.2f %.2f\n", u[1] * 60 + u[2], s[1] * 60 + s[2] }')
awk -v start="$start" -v end="$end" -v user="$user" -v sys="$sys" -v x="$xvfb_cpu" \
    -v what="$([ "$prompt" = 1 ] && echo "at the key prompt" || echo "of show time")" -v secs="$seconds" \
    -v window="$size" -v status="$status" 'BEGIN {
  wall = end - start
  cpu = user + sys
  printf "moonvale in a %s window, %s s %s (exit status %d)\n", window, secs, what, status
  printf "  wall %.2f s, CPU %.2f s (user %.2f, system %.2f): %.1f%% of one core\n", wall, cpu, user, sys, 100 * cpu / wall
  printf "  X server (Xvfb, software rendering) CPU %.2f s: %.1f%% of one core\n", x, 100 * x / wall
}'
