// Printed markers of every matrix-code type through the wrapper: the right id, and corner 0 on the
// printed top-left corner whatever the marker's turn, under mild perspective, blur and noise.
#include "marker_scene.h"
#include "ofxARToolKit5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The code types as printed markers name them: name, type value, number of valid ids.
struct CodeType {
    const char* name;
    int value;
    int64_t ids;
};
// The id counts bound the ids tried, so each type is tested at both ends of its range and in
// between.
const CodeType kTypes[] = {
    {"MATRIX_CODE_3x3", 0x003, 64},
    {"MATRIX_CODE_3x3_PARITY65", 0x103, 32},
    {"MATRIX_CODE_3x3_HAMMING63", 0x203, 8},
    {"MATRIX_CODE_4x4", 0x004, 8192},
    {"MATRIX_CODE_4x4_BCH_13_9_3", 0x304, 512},
    {"MATRIX_CODE_4x4_BCH_13_5_5", 0x404, 32},
    {"MATRIX_CODE_5x5_BCH_22_12_5", 0x405, 4096},
    {"MATRIX_CODE_5x5_BCH_22_7_7", 0x505, 128},
    {"MATRIX_CODE_5x5", 0x005, 4194304},
    {"MATRIX_CODE_6x6", 0x006, int64_t(1) << 31},
};

// How the frame looks beyond the marker's own turn.
struct Look {
    const char* what;
    float extraDegrees;
    std::array<cv::Point2f, 4> skew;
    double blurSigma;
    double noiseSigma;
    double black, white;
};
const Look kLooks[] = {
    {"clean", 0, {}, 0, 0, 0, 255},
    {"perspective", 7, {{{-6, 3}, {5, -4}, {-3, 5}, {4, 2}}}, 0, 0, 0, 255},
    {"blur", 3, {}, 1.2, 0, 0, 255},
    {"noise, dim", -5, {{{2, -3}, {-2, 2}, {3, 3}, {-4, -1}}}, 0.7, 6, 20, 220},
};

// Returns a name's position in the library's name list, or -1 when it is absent; that position is
// what the matrix-code parameter takes.
int indexOfName(const std::string& name) {
    std::vector<std::string> names;
    get_matrix_code_type_names(&names);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}

class EveryType : public ::testing::TestWithParam<CodeType> {};

TEST_P(EveryType, DecodesEachIdAtEachTurnWithCornerZeroOnThePrintedTopLeft) {
    const CodeType& type = GetParam();
    const int index = indexOfName(type.name);
    ASSERT_GE(index, 0) << "not in the matrix-code name list";
    // The name list and AR_MATRIX_CODE_TYPES must line up, or setting the index would select a
    // different type from the one printed.
    ASSERT_EQ(AR_MATRIX_CODE_TYPES[index], type.value);

    ofxARToolKit5 ar;
    ar.get_matrix_code_type_param().set(index);
    ASSERT_TRUE(ar.setup(320, 240));
    // These are the lowest two ids, one third of the range, and the top two. For 6x6 the top id is
    // 2^31 - 1, which still fits the int the wrapper reports.
    const int64_t ids[] = {0, 1, type.ids / 3, type.ids - 2, type.ids - 1};
    for (int64_t id : ids)
        for (int turn = 0; turn < 4; ++turn)
            for (const Look& look : kLooks) {
                SCOPED_TRACE(std::string(type.name) + " id " + std::to_string(id) + " turned " +
                             std::to_string(turn * 90) + " " + look.what);
                cv::Mat frame(240, 320, CV_8UC1, cv::Scalar(235));
                // A 55-pixel square centred in the frame is turned by the quarter turn plus the
                // look's extra angle, and skewed by its corner offsets.
                const markertest::Corners at =
                    markertest::squareAt(160, 120, 55, turn * 90.0f + look.extraDegrees, look.skew);
                ASSERT_TRUE(markertest::place(frame, type.value, id, at));
                markertest::levels(frame, look.black, look.white);
                markertest::blur(frame, look.blurSigma);
                // The seed comes from the id and the turn, so each case sees the same noise on
                // every run: id 1 at turn 2 uses seed 6.
                markertest::noise(frame, look.noiseSigma, uint64_t(id * 4 + turn));

                ofPixels pixels;
                pixels.setFromExternalPixels(frame.data, 320, 240, OF_PIXELS_GRAY);
                ASSERT_EQ(ar.detect(pixels), 0);
                ASSERT_EQ(ar.get_marker_num(), 1u);
                EXPECT_EQ(ar.get_marker_id(0), int(id));
                ofVec3f corners[4];
                ASSERT_EQ(ar.get_marker_corners(0, corners, 4), 4u);
                for (int k = 0; k < 4; ++k)
                    EXPECT_LT(markertest::distance(at[k], corners[k].x, corners[k].y), 1.5) << "corner " << k;
                // The centre is where the diagonals cross.
                const ofVec3f c = ar.get_marker_center(0);
                const cv::Point2f d1 = at[2] - at[0], d2 = at[3] - at[1], o = at[1] - at[0];
                // Solving at[0] + s·d1 = at[1] + t·d2 by crossing both sides with d2 drops t. For
                // the unit square, d1 = (1,1), d2 = (-1,1) and o = (1,0) give s = 1/2, the centre
                // (0.5, 0.5).
                const float s = (o.x * d2.y - o.y * d2.x) / (d1.x * d2.y - d1.y * d2.x);
                EXPECT_LT(markertest::distance(at[0] + s * d1, c.x, c.y), 1.0);
            }
}

INSTANTIATE_TEST_SUITE_P(MarkerDetect, EveryType, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<CodeType>& info) {
                             // Dropping the first 12 characters, "MATRIX_CODE_", names each
                             // instance by its size and code, such as 3x3_PARITY65.
                             return std::string(info.param.name).substr(12);
                         });

} // namespace
