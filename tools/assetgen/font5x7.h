// font5x7.h - a small upper-case bitmap font for the generator's lettering.
#pragma once

namespace assetgen {

// Rows of the glyph of `ch` (upper case letters, digits and a few marks);
// bit 4 is the leftmost of five columns. Unknown characters are blank.
const unsigned char* glyph5x7(char ch);

}  // namespace assetgen
