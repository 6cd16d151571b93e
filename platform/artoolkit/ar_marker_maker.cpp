/*
 * Turns a matrix-code id into a printable grey image. render asks cells for the grid; cells
 * encodes the id through ar::code and lays the word out around the locators. renderCells then
 * paints each pixel white or black by where its centre falls, inside a white quiet zone.
 */
#include "ar_marker_maker.h"

#include "ar_matrix_code.h"

#include <algorithm>

namespace armarker {

int64_t idCount(int type) {
    return ar::code::idCount(type);
}

bool cells(int type, int64_t id, unsigned char out[36]) {
    uint64_t word;
    if (!out || !ar::code::encode(type, id, &word)) return false;
    ar::code::wordToCells(ar::code::gridSize(type), word, out);
    return true;
}

cv::Mat render(int type, int64_t id, int size, int quiet) {
    unsigned char grid[36];
    if (!cells(type, id, grid)) return {};
    return renderCells(grid, ar::code::gridSize(type), size, quiet);
}

cv::Mat renderCells(const unsigned char* grid, int n, int size, int quiet) {
    if (!grid || n < 3 || n > 6 || size < 8 || quiet < 0) return {};
    const int side = size + 2 * quiet;
    cv::Mat img(side, side, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < size; ++y) {
        unsigned char* row = img.ptr<unsigned char>(quiet + y) + quiet;
        // Pixel centres in marker units decide each pixel, so any size renders the layout's proportions.
        const double v = (y + 0.5) / size;
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size;
            bool black = true;
            // Any pixel outside the middle half of the marker is the black border.
            if (u >= 0.25 && u < 0.75 && v >= 0.25 && v < 0.75) {
                // The cell index comes from the position inside the middle half. min keeps values
                // just under 0.75 in the last cell. Example: n = 4, u = 0.5 gives (0.25) * 8 = 2,
                // so column 2.
                const int c = std::min(n - 1, int((u - 0.25) * 2 * n));
                const int r = std::min(n - 1, int((v - 0.25) * 2 * n));
                black = grid[r * n + c] != 0;
            }
            row[x] = black ? 0 : 255;
        }
    }
    return img;
}

} // namespace armarker
