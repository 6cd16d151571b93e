// The renderer's built-in bitmap font (internal to ofGLProgrammableRenderer): printable ASCII drawn
// as 5 x 7 glyphs (descenders two rows lower) in 8 x 13 pixel cells, packed into one atlas.
#pragma once

namespace ofBitmapFont {

constexpr int cellWidth = 8;
constexpr int cellHeight = 13;
constexpr int lineHeight = 13;
constexpr int ascent = 9; // cell rows above the baseline
constexpr int columns = 16;
constexpr int rows = 6; // characters 32..127
constexpr int atlasWidth = columns * cellWidth;
constexpr int atlasHeight = rows * cellHeight;

// Fills atlasWidth x atlasHeight bytes (row 0 first): 255 where a glyph is inked, else 0.
void renderAtlas(unsigned char* atlas);
// Atlas coordinates (0..1) of the cell of character c; characters outside 32..127 show as '?'.
void glyphTexCoords(unsigned char c, float& u0, float& v0, float& u1, float& v1);

} // namespace ofBitmapFont
