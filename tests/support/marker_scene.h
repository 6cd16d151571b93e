// Camera-like frames of printed markers for the detector's tests: a marker from the marker maker warped
// onto a frame so that its printed corners land where the test says, then blurred and noised.
// Header only; the including test links artoolkit and OpenCV's imgproc.
#pragma once

#include "ar_marker_maker.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>

namespace markertest {

using Corners = std::array<cv::Point2f, 4>; // printed top-left, top-right, bottom-right, bottom-left

// The printed corners of a square marker of half-side `half` centred at (cx, cy), turned clockwise on
// screen by `degrees`, each corner then moved by `skew` (a mild perspective).
inline Corners squareAt(float cx, float cy, float half, float degrees,
                        const std::array<cv::Point2f, 4>& skew = {}) {
    const float base[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const double a = degrees * M_PI / 180.0;
    Corners out;
    for (int k = 0; k < 4; ++k) {
        const double x = base[k][0] * half, y = base[k][1] * half;
        out[k] = cv::Point2f(float(cx + x * std::cos(a) - y * std::sin(a)) + skew[k].x,
                             float(cy + x * std::sin(a) + y * std::cos(a)) + skew[k].y);
    }
    return out;
}

// Draws marker (type, id) with a white quiet zone so that its printed square's corners land on
// `corners` (pixel-centred coordinates). False when the maker refuses the type or id.
inline bool place(cv::Mat& frame, int type, int64_t id, const Corners& corners, int size = 128,
                  int quiet = 32) {
    cv::Mat marker = armarker::render(type, id, size, quiet);
    if (marker.empty()) return false;
    const float lo = quiet - 0.5f, hi = quiet + size - 0.5f;
    const cv::Point2f src[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    const cv::Mat h = cv::getPerspectiveTransform(src, corners.data());
    cv::warpPerspective(marker, frame, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return true;
}

// Maps grey levels 0..255 linearly to black..white (lower contrast, dimmer light).
inline void levels(cv::Mat& frame, double black, double white) {
    frame.convertTo(frame, CV_8U, (white - black) / 255.0, black);
}

inline void blur(cv::Mat& frame, double sigma) {
    if (sigma > 0) cv::GaussianBlur(frame, frame, cv::Size(0, 0), sigma);
}

// Adds Gaussian noise of that standard deviation from a fixed seed.
inline void noise(cv::Mat& frame, double sigma, uint64_t seed = 12345) {
    if (sigma <= 0) return;
    cv::RNG rng(seed);
    cv::Mat n(frame.size(), CV_16S);
    rng.fill(n, cv::RNG::NORMAL, 0, sigma);
    cv::Mat wide;
    frame.convertTo(wide, CV_16S);
    wide += n;
    wide.convertTo(frame, CV_8U);
}

inline double distance(const cv::Point2f& a, float x, float y) {
    return std::hypot(a.x - x, a.y - y);
}

} // namespace markertest
