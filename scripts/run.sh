#!/usr/bin/env bash
# Sets up, builds and runs the show. Arguments go to moonvale; without any,
# the show runs headless for 30 seconds of show time (the window host is not
# there yet) and leaves a screenshot in build/show.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
if [ $# -eq 0 ]; then
  set -- --headless --stop-after 30 --screenshot prompt=build/show.png
fi
exec build/moonvale "$@"
