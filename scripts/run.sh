#!/usr/bin/env bash
# Sets up, builds and runs the show in a window. Arguments go to moonvale
# (e.g. --headless --stop-after 60, or --data DIR for your own files).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec build/moonvale "$@"
