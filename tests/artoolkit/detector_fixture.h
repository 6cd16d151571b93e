// A detection handle of the C API set up for matrix codes on mono frames, for the detector's tests.
#pragma once

#include "AR/ar.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <vector>

namespace artest {

// A handle set up for matrix codes of `type` on w x h mono frames.
class Detector {
public:
    Detector(int w, int h, int type = AR_MATRIX_CODE_3x3) {
        arParamClear(&param, w, h, 4);
        lt = arParamLTCreate(&param, 15);
        handle = arCreateHandle(lt);
        arSetPixelFormat(handle, AR_PIXEL_FORMAT_MONO);
        arSetPatternDetectionMode(handle, AR_MATRIX_CODE_DETECTION);
        arSetMatrixCodeType(handle, type);
    }
    ~Detector() {
        arDeleteHandle(handle);
        arParamLTFree(&lt);
    }
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    std::vector<ARMarkerInfo> run(const cv::Mat& frame) {
        EXPECT_EQ(arDetectMarker(handle, frame.data), 0);
        std::vector<ARMarkerInfo> out;
        if (ARMarkerInfo* m = arGetMarker(handle)) out.assign(m, m + arGetMarkerNum(handle));
        return out;
    }
    // Ids found (-1 entries left out).
    std::vector<int> ids(const cv::Mat& frame) {
        std::vector<int> out;
        for (const ARMarkerInfo& m : run(frame))
            if (m.idMatrix >= 0) out.push_back(m.idMatrix);
        return out;
    }

    ARParam param{};
    ARParamLT* lt = nullptr;
    ARHandle* handle = nullptr;
};

} // namespace artest
