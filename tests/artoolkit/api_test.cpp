// The detection API's calls besides the search: camera parameters, handles and the settings' checks.
#include "AR/ar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Tests the detection library's calls other than the search: clearing and printing camera
// parameters, handle creation and its defaults, pattern attachment, and the refusal by the tested
// setters of out-of-range or null arguments while they keep the value held. Handle builds an ideal
// camera of a given size, a lookup table from it and a detection handle on that table, and each
// test makes its own. The setter cases are table rows that pair a set call with a getter reading
// the value back as a double, whether the set is accepted, and the value expected afterwards.
struct Handle {
    ARParam param{};
    ARParamLT* lt = nullptr;
    ARHandle* h = nullptr;
    Handle(int w = 64, int hgt = 48) {
        EXPECT_EQ(arParamClear(&param, w, hgt, 4), 0);
        lt = arParamLTCreate(&param, 15);
        h = arCreateHandle(lt);
    }
    ~Handle() {
        arDeleteHandle(h);
        // The handle is deleted before the table it was created on.
        arParamLTFree(&lt);
    }
};

TEST(ArParam, ClearMakesAnIdealCameraAndRefusesBadSizes) {
    ARParam p{};
    ASSERT_EQ(arParamClear(&p, 640, 480, 4), 0);
    EXPECT_EQ(p.xsize, 640);
    EXPECT_EQ(p.ysize, 480);
    // An ideal camera puts the principal point at the frame centre: 640 / 2 = 320 and 480 / 2 =
    // 240.
    EXPECT_DOUBLE_EQ(p.mat[0][2], 320.0);
    EXPECT_DOUBLE_EQ(p.mat[1][2], 240.0);
    EXPECT_DOUBLE_EQ(p.mat[2][2], 1.0);
    EXPECT_GT(p.mat[0][0], 0.0);
    EXPECT_DOUBLE_EQ(p.dist_factor[0], 0.0); // no distortion
    struct Bad {
        int w, h, version;
    } bad[] = {{0, 480, 4}, {640, 0, 4}, {-1, 480, 4}, {640, 480, 0}, {640, 480, 5}};
    for (const Bad& b : bad) {
        // Each refused case works on a copy of a valid record, so the size check afterwards shows
        // that the refused call wrote nothing.
        ARParam q = p;
        EXPECT_LT(arParamClear(&q, b.w, b.h, b.version), 0) << b.w << " x " << b.h << " v" << b.version;
        EXPECT_EQ(q.xsize, 640) << "a refused clear leaves the record alone";
    }
    EXPECT_LT(arParamClear(nullptr, 640, 480, 4), 0);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(arParamDisp(&p), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SIZE = 640, 480"), std::string::npos) << out;
    EXPECT_NE(out.find("320.00000"), std::string::npos) << out;
    EXPECT_EQ(arParamLTCreate(nullptr, 15), nullptr);
}

TEST(ArHandle, FreshHandleDefaultsAndPatternAttachment) {
    Handle a;
    ASSERT_NE(a.h, nullptr);
    int v = -9;
    ARdouble r = 0;
    EXPECT_EQ(arGetLabelingThresh(a.h, &v), 0);
    EXPECT_EQ(v, 100);
    arGetLabelingThreshMode(a.h, &v);
    EXPECT_EQ(v, AR_LABELING_THRESH_MODE_MANUAL);
    arGetPatternDetectionMode(a.h, &v);
    EXPECT_EQ(v, AR_TEMPLATE_MATCHING_COLOR);
    arGetMatrixCodeType(a.h, &v);
    EXPECT_EQ(v, AR_MATRIX_CODE_3x3);
    arGetPixelFormat(a.h, &v);
    EXPECT_EQ(v, AR_PIXEL_FORMAT_INVALID);
    arGetDebugMode(a.h, &v);
    EXPECT_EQ(v, AR_DEBUG_DISABLE);
    arGetPattRatio(a.h, &r);
    EXPECT_DOUBLE_EQ(r, 0.5);

    ARPattHandle* p = arPattCreateHandle();
    ARPattHandle* q = arPattCreateHandle();
    EXPECT_EQ(arPattAttach(a.h, p), 0);
    // Only one pattern handle can be attached at a time: a second attach fails while p is
    // attached, and a detach with nothing attached fails.
    EXPECT_EQ(arPattAttach(a.h, q), -1);
    EXPECT_EQ(arPattDetach(a.h), 0);
    EXPECT_EQ(arPattDetach(a.h), -1);
    EXPECT_EQ(arPattDeleteHandle(p), 0);
    EXPECT_EQ(arPattDeleteHandle(q), 0);

    // Detection needs a pixel format first. After one is set, the all-black 64x48 mono frame
    // searches without error and finds nothing, so the marker array is null.
    unsigned char frame[64 * 48] = {};
    EXPECT_EQ(arDetectMarker(a.h, frame), -1) << "no pixel format yet";
    ASSERT_EQ(arSetPixelFormat(a.h, AR_PIXEL_FORMAT_MONO), 0);
    EXPECT_EQ(arDetectMarker(a.h, nullptr), -1);
    EXPECT_EQ(arDetectMarker(nullptr, frame), -1);
    EXPECT_EQ(arDetectMarker(a.h, frame), 0);
    EXPECT_EQ(arGetMarkerNum(a.h), 0);
    EXPECT_EQ(arGetMarker(a.h), nullptr);
    EXPECT_EQ(arCreateHandle(nullptr), nullptr);
}

TEST(ArHandle, SettersRefuseBadValuesAndKeepTheOldOne) {
    Handle a;
    struct Case {
        const char* what;
        std::function<int(ARHandle*)> set;
        std::function<double(ARHandle*)> get;
        bool accepted;
        double after;
    };
    // Wraps each int getter so that every row reads back through one signature returning a double.
    // The -999 stays if the getter writes nothing.
    auto intGetter = [](int (*g)(ARHandle*, int*)) {
        return [g](ARHandle* h) {
            int v = -999;
            g(h, &v);
            return double(v);
        };
    };
    auto ratio = [](ARHandle* h) {
        ARdouble r = -1;
        arGetPattRatio(h, &r);
        return r;
    };
    // The rows run in order on one handle, so each refused row expects the value left by the
    // accepted row before it: 255 stays after 256 and -1 are refused.
    const Case cases[] = {
        {"thresh 255", [](ARHandle* h) { return arSetLabelingThresh(h, 255); },
         intGetter(arGetLabelingThresh), true, 255},
        {"thresh 256", [](ARHandle* h) { return arSetLabelingThresh(h, 256); },
         intGetter(arGetLabelingThresh), false, 255},
        {"thresh -1", [](ARHandle* h) { return arSetLabelingThresh(h, -1); }, intGetter(arGetLabelingThresh),
         false, 255},
        {"mode 4", [](ARHandle* h) { return arSetLabelingThreshMode(h, 4); },
         intGetter(arGetLabelingThreshMode), true, 4},
        {"mode 5", [](ARHandle* h) { return arSetLabelingThreshMode(h, 5); },
         intGetter(arGetLabelingThreshMode), false, 4},
        {"detection 2", [](ARHandle* h) { return arSetPatternDetectionMode(h, 2); },
         intGetter(arGetPatternDetectionMode), true, 2},
        {"detection 5", [](ARHandle* h) { return arSetPatternDetectionMode(h, 5); },
         intGetter(arGetPatternDetectionMode), false, 2},
        {"type 0x505", [](ARHandle* h) { return arSetMatrixCodeType(h, 0x505); },
         intGetter(arGetMatrixCodeType), true, 0x505},
        {"type 0x305", [](ARHandle* h) { return arSetMatrixCodeType(h, 0x305); },
         intGetter(arGetMatrixCodeType), false, 0x505},
        {"type 7", [](ARHandle* h) { return arSetMatrixCodeType(h, 7); }, intGetter(arGetMatrixCodeType),
         false, 0x505},
        {"debug 1", [](ARHandle* h) { return arSetDebugMode(h, 1); }, intGetter(arGetDebugMode), true, 1},
        {"debug 2", [](ARHandle* h) { return arSetDebugMode(h, 2); }, intGetter(arGetDebugMode), false, 1},
        {"format NV21", [](ARHandle* h) { return arSetPixelFormat(h, AR_PIXEL_FORMAT_NV21); },
         intGetter(arGetPixelFormat), true, 14},
        {"format 15", [](ARHandle* h) { return arSetPixelFormat(h, 15); }, intGetter(arGetPixelFormat), false,
         14},
        {"format -1", [](ARHandle* h) { return arSetPixelFormat(h, -1); }, intGetter(arGetPixelFormat), false,
         14},
        {"ratio 0.6", [](ARHandle* h) { return arSetPattRatio(h, 0.6); }, ratio, true, 0.6},
        {"ratio 1", [](ARHandle* h) { return arSetPattRatio(h, 1.0); }, ratio, false, 0.6},
        {"ratio 0", [](ARHandle* h) { return arSetPattRatio(h, 0.0); }, ratio, false, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set(a.h), c.accepted ? 0 : -1);
        EXPECT_DOUBLE_EQ(c.get(a.h), c.after);
        // Every setter must also refuse a null handle.
        EXPECT_EQ(c.set(nullptr), -1);
    }
    int v;
    EXPECT_EQ(arGetLabelingThresh(nullptr, &v), -1);
    EXPECT_EQ(arGetMarkerNum(nullptr), -1);
}

} // namespace
