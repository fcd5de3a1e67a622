// pictures.h - the picture families of the built-in set, one file each.
//
// Every function returns pictures exactly as the demo's loader must leave
// them (width bytes a row) with the palette their file carries.
#pragma once

#include <vector>

#include "art.h"

namespace assetgen {

// moonvale.pcx: the title, 320x200. Background colours 8..127 (never
// merged), the lettering in 128..255 (merged by OR, over itself and over the
// city).
Picture make_title();

// The lettering's colours, entries 128..255; the city palette carries them
// too, so the title merged over the city keeps its colours.
void put_logo_colours(Palette6& palette);

// f00.pcx: dusk over mountains and a lake, 320x200; its palette is one
// smooth ramp over all 256 entries because it also colours the dissolve
// scene's full-range pattern.
Picture make_f00();

// upscroll.pcx: the credits roll, 160x720, in two values: 4 for the
// background (the tunnel shows its rings cleanly) and 3 for the letters.
Picture make_upscroll();

// a/a00.pcx .. a/a99.pcx: the looping vortex animation, 320x200 each.
std::vector<Picture> make_animation();

// citybg.pcx, cityfa.pcx, cityne.pcx, cityfg.pcx, in this order.
std::vector<Picture> make_city();

// toti0.pcx .. toti4.pcx: the tower, cut from one 320x834 picture.
std::vector<Picture> make_tower();

// The tower palette: entry 0 black, entries 1..255 fifteen hue groups of
// seventeen lighting phases (entry 1 + 17g + s). Rotating entries 1..255 by
// one place moves every pixel one lighting phase on, so the light sweeps
// round the tower and the hues drift; 255 = 15 x 17 makes the cycle close.
Palette6 tower_palette();
inline constexpr int kTowerGroups = 15;
inline constexpr int kTowerPhases = 17;
inline constexpr int tower_index(int group, int phase) { return 1 + group * kTowerPhases + phase; }

// Sizes and periods the scenes rely on.
inline constexpr int kTowerHeight = 834;
inline constexpr int kFarPeriod = 193;
inline constexpr int kMiddlePeriod = 272;
inline constexpr int kFrontPeriod = 240;
inline constexpr int kFrontTransparent = 16;

}  // namespace assetgen
