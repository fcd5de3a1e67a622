// font3x5.h - a heavy upper-case bitmap font for lettering that has to read
// through a busy effect: three columns by five rows, strokes one dot thick,
// so that scaled up its strokes are a third of the glyph's width.
#pragma once

namespace assetgen {

// Rows of the glyph of `ch` (A..Z, either case); bit 2 is the leftmost of
// three columns. Other characters are blank.
const unsigned char* glyph3x5(char ch);

}  // namespace assetgen
