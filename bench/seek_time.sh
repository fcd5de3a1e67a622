#!/usr/bin/env bash
# How long --seek takes to reach its moment: headless, and in a window on a
# private Xvfb server, the median of RUNS runs of each.
#
#   bench/seek_time.sh [BUILD_DIR] [SPEC] [RUNS]
#
# Each run is `moonvale --seek SPEC --stop-after SPEC`: the show runs flat
# out to SPEC and Escape is pressed there, so the wall time from the start
# of the process to its exit bounds the time until the picture at SPEC is
# shown (in the window: it includes opening the window, drawing that
# picture and the show's shutdown). The window's second figure, "picture",
# is the time from the start of the process until the picture at SPEC is on
# the screen: the window's title loses its "- seeking" once the first frame
# after the seek has been drawn, and the script looks at the titles every
# few milliseconds (xwininfo). Defaults: build, scene6+0, 5. With
# OTHER_BUILD set (say, a build from before a change) each run is followed
# by one of that build, so both see the same load. WINDOW and RENDERER as
# for bench/window_cpu.sh (defaults 960x720, software). Needs Xvfb for the
# window's figure (skipped without it).
set -euo pipefail
build=${1:-build}
spec=${2:-scene6+0}
runs=${3:-5}
other=${OTHER_BUILD:-}

wall() {  # wall seconds of one run of the command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }

headless() { wall "$1/moonvale" --headless --seek "$spec" --stop-after "$spec"; }
windowed() {
  wall "$1/moonvale" --window "${WINDOW:-960x720}" --renderer "${RENDERER:-software}" --seek "$spec" \
    --stop-after "$spec"
}

# The wall seconds from the start until the window's title is "moonvale"
# after it was "moonvale - seeking" (the window is made with the plain
# title, so the seeking one must come first; once it is seen, xprop reports
# the change as it happens). This run stops a second after SPEC: at SPEC
# itself the show's shutdown begins with the first frame.
later=$(awk -v s="$spec" 'BEGIN { n = split(s, p, "+"); if (n == 2) print p[1] "+" p[2] + 1; else print s + 1 }')
picture() {
  local start pid line id="" shown=""
  start=$(date +%s.%N)
  "$1/moonvale" --window "${WINDOW:-960x720}" --renderer "${RENDERER:-software}" --seek "$spec" \
    --stop-after "$later" >/dev/null 2>&1 &
  pid=$!
  while [ -z "$id" ] && kill -0 "$pid" 2>/dev/null; do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"moonvale - seeking":/ { print $1; exit }')
    [ -z "$id" ] && sleep 0.005
  done
  if [ -n "$id" ]; then
    while read -r line; do
      case "$line" in *'"moonvale"'*) shown=$(date +%s.%N); break ;; esac
    done < <(timeout 30 xprop -spy -id "$id" WM_NAME 2>/dev/null)
  fi
  wait "$pid" || true
  if [ -n "$shown" ]; then
    awk -v s="$start" -v e="$shown" 'BEGIN { printf "%.3f\n", e - s }'
  else
    echo 99  # never seen
  fi
}

report() {  # label, function
  local this="" that=""
  for _ in $(seq "$runs"); do
    this="$this$("$2" "$build")
"
    [ -n "$other" ] && that="$that$("$2" "$other")
"
  done
  printf '%-9s %s s' "$1" "$(printf '%s' "$this" | median)"
  [ -n "$other" ] && printf '   (%s: %s s)' "$other" "$(printf '%s' "$that" | median)"
  printf '\n'
}

echo "--seek $spec --stop-after $spec, median of $runs"
report headless headless
if command -v Xvfb >/dev/null; then
  work=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(cat "$work/display")"
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER
  report window windowed
  command -v xwininfo >/dev/null && command -v xprop >/dev/null && report picture picture
fi
