// Internal state of one detection handle: its settings and the buffers a frame's search reuses.
#pragma once

#include "AR/ar.h"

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
    struct Run {
        int x0, x1, y;
    };
    struct Region {
        int area;
        double sumX, sumY;
        int minX, maxX, minY, maxY;
        int startX, startY; // topmost, leftmost pixel: where the outer contour starts
    };
    struct Point {
        int x, y;
    };
    struct Square {
        int area;
        double vertex[4][2];
        double line[4][3];
        double pos[2];
    };
    std::vector<uint8_t> grey;        // the frame as grey when it is not mono
    std::vector<uint8_t> bin;         // 255 dark, 0 light
    std::vector<uint32_t> columnSums; // adaptive threshold: 9-row sums per column
    std::vector<Run> runs;
    std::vector<int> parent; // union-find over runs
    std::vector<int> label;  // region of each run
    std::vector<Region> regions;
    std::vector<Point> contour;
    std::vector<Square> squares;
};

namespace ar::detail {
// The whole search of one frame into handle->markerInfo / markerNum; -1 when the bytes cannot be read.
int detect(ARHandle* handle, const ARUint8* data);
} // namespace ar::detail
