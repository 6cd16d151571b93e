// The marker maker: printable images of matrix-code markers, the way the detector reads them.
//
// A marker of `size` pixels: a black border a quarter of the size wide on every side, the N x N cells
// in the middle half (locators top-left and bottom-left black, bottom-right white, the code's bits in
// the rest, a black cell a 1), inside a white quiet zone. tools/make_marker and the sample-video maker
// render through here; tests use it to draw the markers they detect.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

namespace armarker {

// The number of ids of matrix-code `type` (ids 0 to idCount - 1); 0 for an unknown type.
int64_t idCount(int type);

// The N x N cells of `id` in matrix-code `type` (row by row from the printed top-left, 1 black);
// false for an unknown type or an id outside the type's range.
bool cells(int type, int64_t id, unsigned char out[36]);

// One-channel 8-bit image of (size + 2 * quiet) pixels a side: the marker square at (quiet, quiet),
// black 0, white 255. Empty for an unknown type, an id out of range, size < 8 or quiet < 0.
cv::Mat render(int type, int64_t id, int size, int quiet);

// The same layout from N x N cells given directly (locators included), e.g. with cells flipped on
// purpose. Empty for n outside 3..6, size < 8 or quiet < 0.
cv::Mat renderCells(const unsigned char* cells, int n, int size, int quiet);

} // namespace armarker
