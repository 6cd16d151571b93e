// Strict reading of the tools' option values: the whole text must be one number inside the range, so
// "5x", "", " 5", "1e20" for a whole number, "nan" or "inf" are refused instead of being read as
// something else.
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>

namespace quiltools {

inline bool parseWhole(const char* text, long min, long max, long& out) {
    if (!text) return false;
    const char* end = text + std::strlen(text);
    long v = 0;
    const auto [ptr, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || ptr != end || text == end || v < min || v > max) return false;
    out = v;
    return true;
}

inline bool parseNumber(const char* text, double min, double max, double& out) {
    if (!text) return false;
    const char* end = text + std::strlen(text);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || ptr != end || text == end || !std::isfinite(v) || v < min || v > max)
        return false;
    out = v;
    return true;
}

// "WxH", each side a whole number in [min, max].
inline bool parseSize(const char* text, long min, long max, unsigned& width, unsigned& height) {
    if (!text) return false;
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    const char* end = text + std::strlen(text);
    long w = 0, h = 0;
    const auto [wEnd, wErr] = std::from_chars(text, x, w);
    const auto [hEnd, hErr] = std::from_chars(x + 1, end, h);
    if (wErr != std::errc() || wEnd != x || x == text || hErr != std::errc() || hEnd != end || x + 1 == end ||
        w < min || w > max || h < min || h > max)
        return false;
    width = unsigned(w);
    height = unsigned(h);
    return true;
}

} // namespace quiltools
