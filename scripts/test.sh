#!/usr/bin/env bash
# Sets up, builds with warnings as errors, and runs the whole test suite and
# the browser test of the page, then runs the suite once more under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --web
# The window tests want an X display: without one, run under a virtual one
# (-noreset: the server must not restart between two tests' windows, when
# for a moment no client is connected).
if [ -z "${DISPLAY:-}" ] && [ -z "${MOONVALE_UNDER_XVFB:-}" ] && command -v xvfb-run >/dev/null; then
  MOONVALE_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" bash "$0" "$@"
fi
jobs="$(nproc)"
bash scripts/build.sh -DMOONVALE_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"
# The page: the web build, and the browser test in headless Chromium against
# the native build.
bash scripts/web.sh --build-only
node tests/web/browser_test.js build-web/site build
cmake --preset asan -DMOONVALE_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
# The window and sound tests load system libraries through SDL that unload
# with allocations still held, which the leak checker cannot attribute; they
# run with leak checking off, everything else with it on.
sdl_tests='^(Window|AudioWindow)'
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -E "$sdl_tests"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -R "$sdl_tests"
