#!/usr/bin/env bash
# valgrind_show.sh [BUILD_DIR] [SPEC] - the whole headless show under
# valgrind's memcheck: every invalid read or write, every use of an
# uninitialised value and every leak is an error. Records the sound to a
# temporary WAV file (removed afterwards) so that the synthesiser, the
# resampler and the WAV writer run too. Prints valgrind's error and leak
# summary and the wall time; exits non-zero when memcheck found anything.
#
# Build with debug information for readable reports, e.g.
#   cmake -S . -B build-rwdi -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build-rwdi --target moonvale
set -euo pipefail

build="${1:-build}"
spec="${2:-scene6+10}"
binary="$build/moonvale"
if [[ ! -x "$binary" ]]; then
  echo "valgrind_show.sh: no moonvale in $build (build it first)" >&2
  exit 2
fi
if ! command -v valgrind > /dev/null; then
  echo "valgrind_show.sh: valgrind is not installed (Debian package: valgrind)" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

start=$(date +%s.%N)
status=0
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --error-exitcode=99 \
  --log-file="$work/memcheck.log" \
  "$binary" --headless --stop-after "$spec" --record-audio "$work/show.wav" > "$work/console.txt" || status=$?
end=$(date +%s.%N)

grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable|in use at exit|All heap blocks were freed|total heap usage" \
  "$work/memcheck.log" | sed 's/^==[0-9]*== *//'
printf 'show to %s under memcheck: %.1f s wall, exit status %d\n' "$spec" "$(echo "$end - $start" | bc)" "$status"
if [[ $status -ne 0 ]]; then
  echo "--- memcheck's report ---"
  grep -v "^==[0-9]*== *$" "$work/memcheck.log" | head -200
fi
exit "$status"
