// test_pattern.h: the frames texture_sender publishes with --pattern, for checking received pixels.
// Frame n, pixel (x, y) with y down: B = x + n, G = y + 3n, R = 16 (x / 8 + y / 8) + 5n (each mod 256),
// A = 255. Pixel (0, 0) thus carries n mod 256 in its blue byte, and every frame depends on n mod 256 alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quiltools {

inline void testPatternPixel(uint32_t x, uint32_t y, uint32_t n, uint8_t* bgra) {
    bgra[0] = uint8_t(x + n);
    bgra[1] = uint8_t(y + 3 * n);
    bgra[2] = uint8_t(16 * (x / 8 + y / 8) + 5 * n);
    bgra[3] = 255;
}

// Rows top first, BGRA8, tightly packed.
inline void fillTestPattern(std::vector<uint8_t>& out, uint32_t width, uint32_t height, uint32_t n) {
    out.resize(size_t(width) * height * 4);
    uint8_t* p = out.data();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x, p += 4)
            testPatternPixel(x, y, n, p);
}

} // namespace quiltools
