// Internal state of one detection handle: its settings and the buffers a frame's search reuses.
#pragma once

#include "AR/ar.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

struct ARDetector {
    // [SECTION] settings
    int width = 0, height = 0;
    AR_PIXEL_FORMAT pixelFormat = AR_PIXEL_FORMAT_INVALID;
    double pattRatio = AR_PATT_RATIO_DEFAULT;
    int thresh = AR_LABELING_THRESH_DEFAULT;
    int threshMode = AR_LABELING_THRESH_MODE_MANUAL;
    int pattDetectionMode = AR_TEMPLATE_MATCHING_COLOR;
    int matrixCodeType = AR_MATRIX_CODE_3x3;
    int debugMode = AR_DEBUG_DISABLE;

    // [SECTION] bracketing: probe threshold +- step every eighth frame
    uint64_t frameCount = 0;
    int bracketStep = 8;

    // [SECTION] buffers, sized at creation or grown once and then reused
    struct Square {
        int area;
        cv::Point start; // the region's topmost, leftmost pixel: squares keep their regions' scan order
        double vertex[4][2];
        double line[4][3];
        double pos[2];
    };
    cv::Mat grey;             // the frame as grey when it is not mono
    std::vector<uint8_t> bin; // 255 dark, 0 light
    cv::Mat hist;             // median threshold: the frame's histogram
    cv::Mat boxSums, boxCounts,
        boxScaled; // adaptive threshold: 9 x 9 sums, pixel counts, (pixel + 7) * count
    std::vector<std::vector<cv::Point>> borders; // outer borders of the dark regions and of their holes
    std::vector<cv::Vec4i> hierarchy;
    std::vector<cv::Point> polygon;
    std::vector<cv::Point2f> side;            // the points of one side, for its line
    std::vector<cv::Point2f> samples, mapped; // the code's grid: 3 x 3 samples a cell, on the unit square
    cv::Mat cells, cellsF, cellMeans;         // and in the frame; their grey, a cell's mean
                                              // (the last four with rows for AR_SQUARE_MAX squares)
    std::vector<Square> squares;
};

namespace ar::detail {
// The whole search of one frame into handle->markerInfo / markerNum; -1 when the bytes cannot be read.
int detect(ARHandle* handle, const ARUint8* data);
} // namespace ar::detail
