#!/usr/bin/env bash
# Runs the show in a window on a private Xvfb server and reports the CPU time
# it used against the wall time: how much of a core the window host costs.
#
#   bench/window_cpu.sh [--prompt] [SECONDS]
#
#   SECONDS   how long to run (default 60): seconds of show time after the
#             key prompt is answered (--stop-after), or with --prompt the
#             wall time spent waiting at the prompt before the window is
#             closed.
#
# Environment: MOONVALE (the binary, default build/moonvale), MOONVALE_DATA
# (the data folder, default .), WINDOW (the window size, default 960x720).
# Needs Xvfb, xdotool (Debian: xvfb, xauth, xdotool).
set -euo pipefail
cd "$(dirname "$0")/.."

prompt=0
if [ "${1:-}" = "--prompt" ]; then
  prompt=1
  shift
fi
seconds=${1:-60}
binary=${MOONVALE:-build/moonvale}
data=${MOONVALE_DATA:-.}
window=${WINDOW:-960x720}

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window_cpu: $tool is needed (apt-get install xvfb xauth xdotool)" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "window_cpu: no binary at $binary (set MOONVALE)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "window_cpu: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

clock_ticks=$(getconf CLK_TCK)
# CPU seconds (user + system) of a running process.
cpu_of() { awk -v hz="$clock_ticks" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }

args=(--data "$data" --window "$window")
[ "$prompt" = 1 ] || args+=(--stop-after "$seconds")

start=$(date +%s.%N)
# The subshell reports its child's CPU time with `times` when it ends.
( set +e; "$binary" "${args[@]}" >"$work/stdout" 2>"$work/stderr"; status=$?; times >"$work/times"; exit $status ) &
runner=$!

window_id=$(timeout 20 xdotool search --sync --name '^moonvale$' | head -n 1) || {
  echo "window_cpu: no window appeared:" >&2
  cat "$work/stderr" >&2
  exit 1
}
if [ "$prompt" = 1 ]; then
  sleep "$seconds"
  # As closing the window does: Escape, and the show ends by itself.
  kill -TERM "$(xdotool getwindowpid "$window_id")"
else
  # Answer the key prompt once it is there.
  for _ in $(seq 200); do
    grep -q "press any key" "$work/stdout" 2>/dev/null && break
    sleep 0.05
  done
  xdotool windowfocus --sync "$window_id" key Return
fi

set +e
wait "$runner"
status=$?
set -e
end=$(date +%s.%N)
xvfb_cpu=$(cpu_of "$xvfb_pid")

# Second line of `times`: the children's user and system time, like 0m1.234s.
read -r user sys < <(sed -n 2p "$work/times" | awk '{
  split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.2f %.2f\n", u[1] * 60 + u[2], s[1] * 60 + s[2] }')
awk -v start="$start" -v end="$end" -v user="$user" -v sys="$sys" -v x="$xvfb_cpu" \
    -v what="$([ "$prompt" = 1 ] && echo "at the key prompt" || echo "of show time")" -v secs="$seconds" \
    -v window="$window" -v status="$status" 'BEGIN {
  wall = end - start
  cpu = user + sys
  printf "moonvale in a %s window, %s s %s (exit status %d)\n", window, secs, what, status
  printf "  wall %.2f s, CPU %.2f s (user %.2f, system %.2f): %.1f%% of one core\n", wall, cpu, user, sys, 100 * cpu / wall
  printf "  X server (Xvfb, software rendering) CPU %.2f s: %.1f%% of one core\n", x, 100 * x / wall
}'
