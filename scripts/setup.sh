#!/usr/bin/env bash
# Installs what moonvale needs to build and test, from Debian's packages.
# Only missing packages are installed; run as root or with sudo available.
# With --web also what the page's build and its browser test need
# (scripts/web.sh, scripts/test.sh).
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config python3
  libpng-dev zlib1g-dev
  libgtest-dev googletest libbenchmark-dev
  console-setup-linux
  libsdl2-dev libsamplerate0-dev
  xvfb xauth xdotool x11-utils
  ffmpeg
)
if [ "${1:-}" = "--web" ]; then
  packages+=(emscripten chromium)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "moonvale setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
