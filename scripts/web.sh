#!/usr/bin/env bash
# Sets up, builds and serves the show's page on 127.0.0.1 (docs/WEB.md).
#
#   bash scripts/web.sh [PORT]      build, then serve build-web/site/ (default port 8470)
#   bash scripts/web.sh --build-only
#
# The web build runs the generators of a native build (build/), so the
# native program and its tools are built first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --web
# emscripten's optimiser needs Debian's JavaScript modules (acorn).
export NODE_PATH=/usr/share/nodejs
jobs="$(nproc)"
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$jobs" --target moonvale moonvale-assetgen moonvale_fontconv
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
if [ "${1:-}" = "--build-only" ]; then exit 0; fi
port="${1:-8470}"
echo
echo "moonvale: the page is at http://127.0.0.1:$port/ (Ctrl+C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
