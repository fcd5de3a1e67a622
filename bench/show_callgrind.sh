#!/usr/bin/env bash
# Counts the instructions of the headless show under callgrind: a figure that
# repeats exactly from run to run, unlike wall times on a shared machine.
#
#   bench/show_callgrind.sh [BUILD_DIR] [SPEC] [OTHER_BUILD_DIR]
#
# Runs `moonvale --headless --stop-after SPEC` (default scene6+10) of
# BUILD_DIR (default build) under valgrind's callgrind and prints the total
# and the functions with the most instructions of their own. With
# OTHER_BUILD_DIR (say, a build from before a change) that build is counted
# too and the ratio printed. Each count takes about a minute. Build with
# optimisation (Release) for figures worth comparing. Note that callgrind
# counts each byte of a `rep movsb`/`rep stosb` as an instruction, so the
# C library's memcpy and memset of large blocks weigh more here than in
# time.
set -euo pipefail
build=${1:-build}
spec=${2:-scene6+10}
other=${3:-}
command -v valgrind >/dev/null || { echo "show_callgrind: valgrind is needed (Debian package: valgrind)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # build dir, output file: prints the total
  [ -x "$1/moonvale" ] || { echo "show_callgrind: no $1/moonvale (build it first)" >&2; exit 2; }
  valgrind --tool=callgrind --callgrind-out-file="$2" "$1/moonvale" --headless --stop-after "$spec" \
    >/dev/null 2>"$work/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}

total=$(count "$build" "$work/this.out")
echo "moonvale --headless --stop-after $spec under callgrind"
printf '%-40s %s instructions\n' "$build" "$total"
callgrind_annotate --inclusive=no "$work/this.out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | sed -n 2,13p
if [ -n "$other" ]; then
  that=$(count "$other" "$work/other.out")
  printf '%-40s %s instructions\n' "$other" "$that"
  awk -v a="$total" -v b="$that" 'BEGIN { printf "this / other     %.3f\n", a / b }'
fi
