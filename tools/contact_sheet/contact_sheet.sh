#!/usr/bin/env bash
# Draws the contact sheet of the show: every scene at three moments, as the
# screen shows them, one row a scene in the order the show plays them.
#
#   tools/contact_sheet/contact_sheet.sh OUT.png [--moonvale PATH] [--width W] [-- MOONVALE_ARGS...]
#
# Runs the program headless once (`--screenshot sceneN+S=...` for every
# moment, `--stop-after` just after the last), then scales every screenshot
# to a 4:3 cell of W x 3W/4 pixels (default 320) by area averaging, which is
# what the eye makes of the tunnel's alternate black columns and the 80x50
# text mode's fine detail, and lays the cells out with ffmpeg. The sheet is
# stored with a 256-colour palette to keep it small. Arguments after `--` go
# to the program (for example `--data DIR` to judge another asset set).
set -euo pipefail

usage() { sed -n '4,5p' "$0" | sed 's/^# \{0,3\}//' >&2; exit 2; }

out=""
moonvale="$(dirname "$0")/../../build/moonvale"
width=320
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --moonvale) moonvale=$2; shift 2 ;;
    --width) width=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) usage ;;
    -*) echo "contact_sheet: unknown option $1" >&2; usage ;;
    *) [ -z "$out" ] || usage; out=$1; shift ;;
  esac
done
[ -n "$out" ] || usage
[ -x "$moonvale" ] || { echo "contact_sheet: no program at $moonvale (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "contact_sheet: ffmpeg is needed" >&2; exit 1; }
case "$width" in *[!0-9]*|"") echo "contact_sheet: --width takes a number" >&2; exit 2 ;; esac
[ $((width % 4)) -eq 0 ] && [ "$width" -ge 64 ] || { echo "contact_sheet: --width must be a multiple of 4, at least 64" >&2; exit 2; }
height=$((width * 3 / 4))

# Scene by scene in the show's order: the scene, then three seconds after
# its set-up. The moments are chosen to show each effect's stages.
rows=(
  "2 5 12 20"    # tunnel: the credits roll up the tunnel's walls
  "0 6 12 25"    # terminal: the animation in characters, the overlay, the boxes
  "1 10 25 35"   # dissolve: the title dissolving, the lake over the pattern, the animation
  "3 5 16 30"    # city: parallax, sinking, the title merged in
  "4 5 15 30"    # tower: wiping in over the animation, climbing, the palette turning
  "5 10 25 35"   # points at 1024x768: growing, after the first erase, the second erase
  "6 3 8 12"     # the model flight
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shots=()
inputs=()
last=0
for row in "${rows[@]}"; do
  read -r scene a b c <<<"$row"
  for s in $a $b $c; do
    shots+=(--screenshot "scene$scene+$s=$work/s${scene}_$s.png")
    inputs+=(-i "$work/s${scene}_$s.png")
  done
  last="scene$scene+$((c + 1))"
done

"$moonvale" --headless --stop-after "$last" "${shots[@]}" "${extra[@]}" >"$work/console.txt" 2>&1 || {
  echo "contact_sheet: the show did not run to $last:" >&2
  tail -5 "$work/console.txt" >&2
  exit 1
}

filter=""
n=0
row_labels=""
for ((r = 0; r < ${#rows[@]}; ++r)); do
  cells=""
  for ((c = 0; c < 3; ++c)); do
    filter+="[$n:v]scale=${width}:${height}:flags=area,setsar=1[c$n];"
    cells+="[c$n]"
    n=$((n + 1))
  done
  filter+="${cells}hstack=inputs=3[r$r];"
  row_labels+="[r$r]"
done
filter+="${row_labels}vstack=inputs=${#rows[@]},split[s0][s1];[s0]palettegen=max_colors=256:stats_mode=full[p];[s1][p]paletteuse=dither=none"

ffmpeg -v error -y "${inputs[@]}" -filter_complex "$filter" -frames:v 1 "$out"
echo "contact_sheet: wrote $out"
