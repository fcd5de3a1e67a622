#!/usr/bin/env bash
# Sets up, builds with warnings as errors, and runs the whole test suite,
# then runs it once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"
bash scripts/build.sh -DMOONVALE_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"
cmake --preset asan -DMOONVALE_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
