// The marker wrapper's own behaviour: records and their corner order, parameters pushed at set-up and
// by listeners, threshold read-back, debug image, teardown, and the frames it refuses.
#include "gl_test_context.h"
#include "marker_scene.h"
#include "ofxARToolKit5.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Reaches the handle and the record seam that detection's last step uses.
class Probe : public ofxARToolKit5 {
public:
    using ofxARToolKit5::collect_markers;
    // Exposes the detector handle so tests can read what the wrapper pushed into it.
    ARHandle* arHandle() { return handle; }
    // -999 stays when the getter writes nothing, so a failed read shows as a number no case
    // expects.
    int handleInt(int (*get)(ARHandle*, int*)) {
        int v = -999;
        get(handle, &v);
        return v;
    }
    // The pattern ratio is read the same way, with -1 as the unwritten value.
    double handleRatio() {
        ARdouble r = -1;
        arGetPattRatio(handle, &r);
        return r;
    }
    // Reports whether the wrapper copies the detector's threshold back into its parameter after
    // each frame.
    bool readBack() const { return autoThresholdReadBack; }
};

// A 3x3 marker of `id` in the middle of a w x h frame, printed top-left at the frame's upper left.
cv::Mat sceneWith(int id, int w = 320, int h = 240, double black = 0, double white = 255) {
    // The background is light grey 235. The 50-pixel 3x3 marker sits unturned in the centre, then
    // levels squeezes the frame's range into black..white.
    cv::Mat frame(h, w, CV_8UC1, cv::Scalar(235));
    markertest::place(frame, AR_MATRIX_CODE_3x3, id, markertest::squareAt(w / 2.0f, h / 2.0f, 50, 0));
    markertest::levels(frame, black, white);
    return frame;
}

ofPixels grey(cv::Mat& frame) {
    ofPixels p;
    p.setFromExternalPixels(frame.data, size_t(frame.cols), size_t(frame.rows), OF_PIXELS_GRAY);
    return p;
}

// Builds a library record whose vertex k is (100 + k, 200 + k), so the corners read back show
// which library vertex each one came from. The position is fixed at (10.25, 20.5).
ARMarkerInfo info(int idPatt, int idMatrix, int dir) {
    ARMarkerInfo m{};
    m.idPatt = idPatt;
    m.idMatrix = m.id = idMatrix;
    m.dir = dir;
    m.pos[0] = 10.25;
    m.pos[1] = 20.5;
    for (int k = 0; k < 4; ++k)
        m.vertex[k][0] = 100 + k, m.vertex[k][1] = 200 + k;
    return m;
}

TEST(MarkerWrapper, BeforeAnyDetectionNothingIsHeld) {
    ofxARToolKit5 ar;
    // Filled with 7s so that an accessor writing anything would show.
    ofVec3f out[4] = {ofVec3f(7, 7, 7), ofVec3f(7, 7, 7), ofVec3f(7, 7, 7), ofVec3f(7, 7, 7)};
    EXPECT_EQ(ar.get_marker_num(), 0u);
    EXPECT_EQ(ar.get_marker_id(0), -1);
    EXPECT_EQ(ar.get_marker_center(0), ofVec3f(0, 0, 0));
    EXPECT_EQ(ar.get_marker_corners(0, out, 4), 0u);
    EXPECT_EQ(out[0], ofVec3f(7, 7, 7));
    EXPECT_FALSE(ar.is_setup());
    EXPECT_EQ(ar.get_width(), 0);
    // An empty frame is refused with -1 before any set-up.
    EXPECT_EQ(ar.detect(ofPixels()), -1);
}

// Corner k is library vertex (k + 4 - dir) % 4, so with dir 1 corner 0 comes from vertex 3. A
// template match with idPatt 5 is reported as INT_MIN + 5, keeping it apart from matrix ids. A
// record with both ids -1 yields nothing.
TEST(MarkerWrapper, RecordsFollowTheRotationAndMarkTemplateIds) {
    struct Case {
        int idPatt, idMatrix, dir;
        int id;       // -2 for no record
        int order[4]; // library vertices of corners 0..3
    } cases[] = {
        {-1, 7, 0, 7, {0, 1, 2, 3}}, {-1, 7, 1, 7, {3, 0, 1, 2}},          {-1, 7, 2, 7, {2, 3, 0, 1}},
        {-1, 7, 3, 7, {1, 2, 3, 0}}, {5, 9, 0, -2147483643, {0, 1, 2, 3}}, {-1, -1, 0, -2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("idPatt " + std::to_string(c.idPatt) + " dir " + std::to_string(c.dir));
        Probe ar;
        // The first entry has neither id and is dropped, so the single record at index 0 must come
        // from the second.
        const ARMarkerInfo list[2] = {info(-1, -1, 0), info(c.idPatt, c.idMatrix, c.dir)};
        ar.collect_markers(list, 2);
        if (c.id == -2) {
            EXPECT_EQ(ar.get_marker_num(), 0u);
            continue;
        }
        ASSERT_EQ(ar.get_marker_num(), 1u);
        EXPECT_EQ(ar.get_marker_id(0), c.id);
        EXPECT_EQ(ar.get_marker_center(0), ofVec3f(10.25f, 20.5f, 0));
        ofVec3f out[4];
        ASSERT_EQ(ar.get_marker_corners(0, out, 4), 4u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[k], ofVec3f(100.0f + c.order[k], 200.0f + c.order[k], 0)) << "corner " << k;
    }
}

TEST(MarkerWrapper, CornerCopiesStopAtMaxOrFour) {
    Probe ar;
    const ARMarkerInfo m = info(-1, 3, 1);
    ar.collect_markers(&m, 1);
    const ofVec3f junk(-1, -1, -1);
    // Asks for 0, 2, 4 and 8 corners. n is the smaller of max and 4, and slots from n on keep the
    // junk value, so nothing is written past what is returned.
    for (size_t max : {size_t(0), size_t(2), size_t(4), size_t(8)}) {
        SCOPED_TRACE("max " + std::to_string(max));
        ofVec3f out[8];
        std::fill(std::begin(out), std::end(out), junk);
        const size_t n = ar.get_marker_corners(0, out, max);
        EXPECT_EQ(n, std::min<size_t>(max, 4));
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ(out[k] == junk, k >= n) << "slot " << k;
    }
    ofVec3f out[4];
    // Index 1 is past the only record, so it gives no corners and id -1.
    EXPECT_EQ(ar.get_marker_corners(1, out, 4), 0u);
    EXPECT_EQ(ar.get_marker_id(1), -1);
}

TEST(MarkerWrapper, SetUpPushesTheParametersAndPrintsTheCamera) {
    Probe ar;
    // Every parameter is set before set-up, so set-up itself must push each one to the detector.
    ar.get_threshold_mode_param().set(2);
    ar.get_threshold_param().set(77);
    ar.get_patt_ratio_param().set(0.6f);
    ar.get_matrix_code_type_param().set(9);
    tracktest::LogCapture log;
    ::testing::internal::CaptureStdout();
    // Set-up prints the camera parameters to stdout besides its one log line, which is why stdout
    // is captured to find the size.
    ASSERT_TRUE(ar.setup(320, 240));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "[notice ] #### AR Camera Parameter ####: ");
    EXPECT_NE(printed.find("SIZE = 320, 240"), std::string::npos) << printed;

    EXPECT_EQ(ar.handleInt(arGetLabelingThreshMode), 2);
    EXPECT_TRUE(ar.readBack());
    EXPECT_EQ(ar.handleInt(arGetLabelingThresh), 77);
    EXPECT_EQ(ar.handleInt(arGetPatternDetectionMode), AR_MATRIX_CODE_DETECTION);
    // Matrix-code index 9 is the last name in the list, the 6x6 code.
    EXPECT_EQ(ar.handleInt(arGetMatrixCodeType), AR_MATRIX_CODE_6x6);
    EXPECT_NEAR(ar.handleRatio(), 0.6, 1e-6);
    EXPECT_EQ(ar.get_width(), 320);
    EXPECT_EQ(ar.get_height(), 240);
}

// A threshold beyond the detector's 0..255 is pushed as it is, as set-up pushes it, and refused: the
// detector keeps its own. Choices past their lists never reach it.
TEST(MarkerWrapper, ListenersPushValuesAsSetUpDoesAndIgnoreOutOfRangeChoices) {
    // All cases share one handle and run in order, so a refused value leaves whatever came before
    // it. Threshold 300 leaves 100, -4 leaves 42, mode 7 leaves 2, detection -1 leaves 2, and code
    // index 10, one past the ten names, leaves 3.
    Probe ar;
    ASSERT_TRUE(ar.setup(64, 48));
    struct Case {
        const char* what;
        std::function<void()> set;
        int (*get)(ARHandle*, int*);
        int expect;
    } cases[] = {
        {"threshold 300", [&] { ar.get_threshold_param().set(300); }, arGetLabelingThresh, 100},
        {"threshold 42", [&] { ar.get_threshold_param().set(42); }, arGetLabelingThresh, 42},
        {"threshold -4", [&] { ar.get_threshold_param().set(-4); }, arGetLabelingThresh, 42},
        {"threshold 255", [&] { ar.get_threshold_param().set(255); }, arGetLabelingThresh, 255},
        {"mode 2", [&] { ar.get_threshold_mode_param().set(2); }, arGetLabelingThreshMode, 2},
        {"mode 7", [&] { ar.get_threshold_mode_param().set(7); }, arGetLabelingThreshMode, 2},
        {"detection -1", [&] { ar.get_patt_detection_param().set(-1); }, arGetPatternDetectionMode, 2},
        {"detection 4", [&] { ar.get_patt_detection_param().set(4); }, arGetPatternDetectionMode, 4},
        {"code index 10", [&] { ar.get_matrix_code_type_param().set(10); }, arGetMatrixCodeType, 3},
        {"code index 4", [&] { ar.get_matrix_code_type_param().set(4); }, arGetMatrixCodeType, 0x304},
        {"debug on", [&] { ar.get_debug_mode_param().set(true); }, arGetDebugMode, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(ar.handleInt(c.get), c.expect);
    }
    EXPECT_TRUE(ar.readBack()); // mode 2 in force; 7 changed nothing
    // Read-back follows each mode change: it is on only for modes 1, 2 and 4, whatever the mode
    // before.
    for (int mode : {3, 1, 2, 4, 0}) {
        ar.get_threshold_mode_param().set(mode);
        EXPECT_EQ(ar.readBack(), mode == 1 || mode == 2 || mode == 4) << "mode " << mode;
    }
    // The detector takes only ratios strictly inside 0..1.
    ar.get_patt_ratio_param().set(1.5f);
    EXPECT_NEAR(ar.handleRatio(), 0.5, 1e-9);
    ar.get_patt_ratio_param().set(0.55f);
    EXPECT_NEAR(ar.handleRatio(), 0.55, 1e-6);
}

// Each choice the "AR" panel offers reaches the detector, at set-up and from its listener, and no value
// past its name list does; the parameter's range ends at the list's last entry.
TEST(MarkerWrapper, EveryNamedChoiceReachesTheDetectorAndNothingPastItsList) {
    // Each choice carries its name list, the wrapper's parameter getter as a member pointer, and
    // the detector getter, so one loop covers all three enumerations.
    struct Choice {
        const char* what;
        void (*names)(std::vector<std::string>*);
        ofParameter<int>& (ofxARToolKit5::*param)();
        int (*get)(ARHandle*, int*);
        bool ranged;                    // the matrix-code index has no range
        int (*handleValue)(int choice); // what the detector holds for a choice
    } choices[] = {
        {"threshold mode", get_threshold_mode_names, &ofxARToolKit5::get_threshold_mode_param,
         arGetLabelingThreshMode, true, [](int v) { return v; }},
        {"patt detection", get_patt_detection_mode_names, &ofxARToolKit5::get_patt_detection_param,
         arGetPatternDetectionMode, true, [](int v) { return v; }},
        {"matrix code type", get_matrix_code_type_names, &ofxARToolKit5::get_matrix_code_type_param,
         arGetMatrixCodeType, false, [](int v) { return int(AR_MATRIX_CODE_TYPES[v]); }},
    };
    ::testing::internal::CaptureStdout(); // each set-up prints its camera
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        c.names(&names);
        const int count = int(names.size());
        // `listened` is set up once and fed each value through its listener. A fresh `pushed` gets
        // each value before set-up, so both paths are checked for every entry.
        Probe listened;
        if (c.ranged) {
            // For a ranged choice the parameter's maximum is the last index; five names would give
            // a max of 4.
            EXPECT_EQ((listened.*c.param)().getMax(), count - 1);
        }
        ASSERT_TRUE(listened.setup(64, 48));
        for (int v = 0; v < count; ++v) {
            SCOPED_TRACE(names[size_t(v)]);
            Probe pushed;
            (pushed.*c.param)().set(v);
            ASSERT_TRUE(pushed.setup(64, 48));
            EXPECT_EQ(pushed.handleInt(c.get), c.handleValue(v));
            (listened.*c.param)().set(v);
            EXPECT_EQ(listened.handleInt(c.get), c.handleValue(v));
            // The detector settles on one threshold in the automatic modes other than the adaptive one.
            const bool one = names[size_t(v)].rfind("AUTO_", 0) == 0 && names[size_t(v)] != "AUTO_ADAPTIVE";
            if (c.get == arGetLabelingThreshMode) {
                EXPECT_EQ(listened.readBack(), one);
            }
        }
        // After the loop the last entry is in force, so both one past the end and -1 must leave it
        // there.
        for (int past : {count, -1}) {
            (listened.*c.param)().set(past);
            EXPECT_EQ(listened.handleInt(c.get), c.handleValue(count - 1)) << past;
        }
    }
    ::testing::internal::GetCapturedStdout();
}

TEST(MarkerWrapper, ThresholdIsReadBackOnlyInSingleThresholdModesWithoutItsListener) {
    // This dimmed frame is one on which modes 1 and 2 must settle on a threshold other than the
    // 100 set here.
    cv::Mat frame = sceneWith(5, 320, 240, 30, 200);
    ofPixels pixels = grey(frame);
    for (int mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Probe ar;
        ar.get_threshold_mode_param().set(mode);
        ar.get_threshold_param().set(100);
        ASSERT_TRUE(ar.setup(320, 240));
        int heard = 0;
        // The listener is added after set-up, so it counts only changes made during detect.
        ofEventListener counting = ar.get_threshold_param().newListener([&](int&) { ++heard; });
        ASSERT_EQ(ar.detect(pixels), 0);
        const int library = ar.handleInt(arGetLabelingThresh);
        const bool readBack = mode == 1 || mode == 2 || mode == 4;
        // In read-back modes the parameter takes the detector's threshold; elsewhere it keeps 100.
        // Because heard stays 0, the read-back does not notify listeners.
        EXPECT_EQ(ar.get_threshold_param().get(), readBack ? library : 100);
        if (mode == 1 || mode == 2) {
            EXPECT_NE(library, 100);
        }
        EXPECT_EQ(heard, 0);
        EXPECT_EQ(ar.get_marker_id(0), 5);
    }
}

TEST(MarkerWrapper, ExitKeepsRecordsAndParametersAndAnotherSizeWorks) {
    Probe ar;
    ASSERT_TRUE(ar.setup(320, 240));
    cv::Mat small = sceneWith(12, 320, 240);
    ASSERT_EQ(ar.detect(grey(small)), 0);
    ASSERT_EQ(ar.get_marker_id(0), 12);
    ar.get_threshold_param().set(90);
    // exit drops the handle and the size but keeps the last records and every parameter value.
    ar.exit();
    EXPECT_FALSE(ar.is_setup());
    EXPECT_EQ(ar.get_width(), 0);
    EXPECT_EQ(ar.get_height(), 0);
    EXPECT_EQ(ar.get_marker_id(0), 12);
    // Once torn down, detect refuses even a frame that just worked.
    EXPECT_EQ(ar.detect(grey(small)), -1);

    ar.get_patt_ratio_param().set(0.52f); // not set up: reaches no detector call
    ar.get_debug_mode_param().set(true);
    // Set-up at a new size pushes the values set while torn down, 90 among them.
    ASSERT_TRUE(ar.setup(640, 480));
    EXPECT_EQ(ar.get_width(), 640);
    EXPECT_EQ(ar.handleInt(arGetLabelingThresh), 90);
    EXPECT_NEAR(ar.handleRatio(), 0.52, 1e-6);
    EXPECT_EQ(ar.handleInt(arGetDebugMode), 1);
    ar.get_patt_ratio_param().set(0.5f);
    cv::Mat big = sceneWith(40, 640, 480);
    ASSERT_EQ(ar.detect(grey(big)), 0);
    EXPECT_EQ(ar.get_marker_id(0), 40);
    // The marker is centred, so its centre x is half of 640.
    EXPECT_NEAR(ar.get_marker_center(0).x, 320, 1.0);
}

TEST(MarkerWrapper, FramesItCannotReadAreRefusedWithOneLogLineAndTheRecordsStay) {
    ofxARToolKit5 ar;
    ASSERT_TRUE(ar.setup(320, 240));
    cv::Mat frame = sceneWith(33);
    ASSERT_EQ(ar.detect(grey(frame)), 0);
    ASSERT_EQ(ar.get_marker_id(0), 33);

    cv::Mat other = sceneWith(1, 160, 120);
    ofPixels grayAlpha;
    grayAlpha.allocate(320, 240, OF_PIXELS_GRAY_ALPHA);
    ofPixels shortNv21;
    shortNv21.allocate(320, 240, OF_PIXELS_NV21); // one byte a pixel: no room for the chroma plane
    ofPixels yv12;
    yv12.allocate(320, 240, OF_PIXELS_YV12);
    // A size mismatch names both sizes. A short NV21 frame names 320 x 240 = 76800 bytes against
    // the 115200 that one and a half bytes a pixel need.
    struct Case {
        const char* what;
        ofPixels frame;
        const char* logged;
    } cases[] = {
        {"smaller frame", grey(other), "frame of 160 x 120 refused: set up for 320 x 240"},
        {"gray-alpha", grayAlpha, "pixel format 1 refused"},
        {"short NV21", shortNv21, "76800 bytes where the format needs 115200"},
        {"YV12", yv12, "pixel format 9 refused"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracktest::LogCapture log;
        // Two identical refusals in a row must log only one line between them.
        EXPECT_EQ(ar.detect(c.frame), -1);
        EXPECT_EQ(ar.detect(c.frame), -1);
        ASSERT_EQ(log.lines().size(), 1u) << "one line for a stream of the same refusal";
        EXPECT_NE(log.lines()[0].find(c.logged), std::string::npos) << log.lines()[0];
        EXPECT_EQ(log.lines()[0].rfind("[warning] ofxARToolKit5: ", 0), 0u) << log.lines()[0];
        // A refused frame leaves the records of the last accepted one, id 33.
        EXPECT_EQ(ar.get_marker_id(0), 33);
    }
    // A colour frame of the right size is read in its own format.
    cv::Mat bgr;
    cv::Mat colourScene = sceneWith(17);
    cv::cvtColor(colourScene, bgr, cv::COLOR_GRAY2BGR);
    ofPixels colour;
    colour.setFromExternalPixels(bgr.data, 320, 240, OF_PIXELS_BGR);
    EXPECT_EQ(ar.detect(colour), 0);
    EXPECT_EQ(ar.get_marker_id(0), 17);
}

TEST(MarkerWrapper, ListenersExistExactlyWhileSetUp) {
    ofxARToolKit5 ar;
    auto listeners = [&] {
        return ar.get_patt_ratio_param().getNumListeners() + ar.get_threshold_param().getNumListeners() +
               ar.get_threshold_mode_param().getNumListeners() +
               ar.get_patt_detection_param().getNumListeners() +
               ar.get_matrix_code_type_param().getNumListeners() +
               ar.get_debug_mode_param().getNumListeners();
    };
    EXPECT_EQ(listeners(), 0u);
    // Zero width or negative height fails set-up and adds no listener.
    for (auto [w, h] : {std::pair{0, 240}, std::pair{320, -1}}) {
        EXPECT_FALSE(ar.setup(w, h)) << w << " x " << h;
        EXPECT_FALSE(ar.is_setup());
        EXPECT_EQ(listeners(), 0u);
    }
    ASSERT_TRUE(ar.setup(32, 32));
    ASSERT_TRUE(ar.setup(48, 32)) << "a second set-up replaces the first";
    EXPECT_EQ(ar.get_width(), 48);
    // There is one listener per parameter: six, not twelve, after two set-ups.
    EXPECT_EQ(listeners(), 6u);
    ar.exit();
    EXPECT_EQ(listeners(), 0u);
    ar.get_threshold_param().set(12); // no handle: nothing to push to
}

TEST(MarkerWrapper, DebugSwitchActsOnlyWhileSetUp) {
    ofxARToolKit5 ar;
    // Before set-up, set_debug changes nothing.
    ar.set_debug(true);
    EXPECT_FALSE(ar.is_debug());
    ASSERT_TRUE(ar.setup(32, 32));
    ar.set_debug(true);
    EXPECT_TRUE(ar.is_debug());
    EXPECT_TRUE(ar.get_debug_mode_param().get());
}

class MarkerWrapperGl : public quiltest::GlTest {};

TEST_F(MarkerWrapperGl, DebugTextureHoldsTheBinarisedFrameUntilDebugGoesOff) {
    ofxARToolKit5 ar;
    ASSERT_TRUE(ar.setup(320, 240));
    ar.set_debug(true);
    cv::Mat frame = sceneWith(9);
    ASSERT_EQ(ar.detect(grey(frame)), 0);
    {
        tracktest::LogCapture log;
        // While debug is on, reading the texture logs nothing.
        ofTexture& tex = ar.dbg_get_texture_ar_mono();
        EXPECT_TRUE(log.lines().empty());
        ASSERT_TRUE(tex.isAllocated());
        const std::vector<uint8_t> back = quiltest::readTextureU8(
            tex.getTextureData().textureID, GLenum(tex.getTextureData().textureTarget), 320, 240);
        cv::Mat expected;
        // An inverted binary threshold at 100 gives what the texture must hold byte for byte; 100
        // is the detector threshold the other tests see.
        cv::threshold(frame, expected, 100, 255, cv::THRESH_BINARY_INV);
        ASSERT_EQ(back.size(), expected.total());
        size_t firstDiff = 0;
        // The first mismatching byte is found so the failure message can show both values. gtest
        // evaluates the streamed values only on failure, when firstDiff is inside the buffer.
        while (firstDiff < back.size() && back[firstDiff] == expected.data[firstDiff])
            ++firstDiff;
        EXPECT_EQ(firstDiff, back.size()) << int(back[firstDiff]) << " vs " << int(expected.data[firstDiff]);
    }
    ar.set_debug(false);
    tracktest::LogCapture log;
    // With debug off each call logs, so two calls give two lines; the second is checked.
    EXPECT_FALSE(ar.dbg_get_texture_ar_mono().isAllocated());
    EXPECT_FALSE(ar.dbg_get_texture_ar_mono().isAllocated());
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1], "[warning] dbg_get_texture_ar_mono(): debug mode is not enabled");
}

TEST(MarkerWrapper, NameListsAppendInValueOrderAndIgnoreNull) {
    std::vector<std::string> names = {"kept"};
    // Names are appended after what the vector already holds, in call order, and a null vector is
    // ignored.
    get_threshold_mode_names(&names);
    get_patt_detection_mode_names(&names);
    get_matrix_code_type_names(nullptr);
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "kept");
    EXPECT_EQ(names[3], "AUTO_OTSU");
    EXPECT_EQ(names[8], "MATRIX_CODE_DETECTION");
}

// What the detector refuses of the values set-up pushes as they are (a hand-edited "AR.xml") leaves its
// own in force, and that is said once per value: not again at the next set-up, nor for each frame, nor
// when the same value is set again; a value taken in between lets a refusal be told again.
TEST(MarkerWrapper, ARefusedRatioOrThresholdIsToldOncePerValueWithWhatTheDetectorKeeps) {
    const char* const said = "[warning] ofxARToolKit5: ";
    struct Case {
        const char* what;
        std::function<void(ofxARToolKit5&)> set;
        const char* line; // after the module
    } cases[] = {
        {"threshold 1000", [](ofxARToolKit5& ar) { ar.get_threshold_param().set(1000); },
         "\"threshold\" 1000 is refused by the detector, which keeps 100"},
        {"threshold -1", [](ofxARToolKit5& ar) { ar.get_threshold_param().set(-1); },
         "\"threshold\" -1 is refused by the detector, which keeps 100"},
        {"ratio 0", [](ofxARToolKit5& ar) { ar.get_patt_ratio_param().set(0.0f); },
         "\"patten ratio\" 0 is refused by the detector, which keeps 0.5"},
        {"ratio 1", [](ofxARToolKit5& ar) { ar.get_patt_ratio_param().set(1.0f); },
         "\"patten ratio\" 1 is refused by the detector, which keeps 0.5"},
        {"ratio -1", [](ofxARToolKit5& ar) { ar.get_patt_ratio_param().set(-1.0f); },
         "\"patten ratio\" -1 is refused by the detector, which keeps 0.5"},
    };
    auto warnings = [](tracktest::LogCapture& log) {
        std::vector<std::string> w;
        for (const std::string& l : log.lines())
            if (l.rfind("[warning]", 0) == 0) w.push_back(l);
        // Clearing the captured lines means each check sees only lines logged since the previous
        // one.
        log.lines().clear();
        return w;
    };
    // Each value is set before set-up, so set-up pushes it and the detector refuses it. Exactly
    // one warning then names what the detector keeps, 100 or 0.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe ar;
        c.set(ar);
        tracktest::LogCapture log;
        ASSERT_TRUE(ar.setup(320, 240));
        EXPECT_EQ(ar.handleInt(arGetLabelingThresh), 100);
        EXPECT_NEAR(ar.handleRatio(), 0.5, 1e-9);
        EXPECT_EQ(warnings(log), std::vector<std::string>{std::string(said) + c.line});
        cv::Mat frame = sceneWith(5);
        // Three frames add no warning.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ar.detect(grey(frame)), 0);
        ar.exit();
        ASSERT_TRUE(ar.setup(160, 120)) << "set up again for another size";
        // The same value again after a second set-up was already told, so it stays silent.
        c.set(ar);
        EXPECT_TRUE(warnings(log).empty()) << "told once per value";
        EXPECT_NEAR(ar.handleRatio(), 0.5, 1e-9);
        // A value taken in between: the same refusal is news again, with what the detector now keeps.
        ar.get_patt_ratio_param().set(0.6f);
        ar.get_threshold_param().set(90);
        c.set(ar);
        std::string again = std::string(said) + c.line;
        const bool ratio = std::string(c.what).starts_with("ratio");
        // The kept value is the last word of the line; it is swapped for 0.6 or 90, whichever the
        // detector accepted in between.
        again.replace(again.rfind(' ') + 1, std::string::npos, ratio ? "0.6" : "90");
        EXPECT_EQ(warnings(log), std::vector<std::string>{again});
        EXPECT_NEAR(ar.handleRatio(), 0.6, 1e-6);
        EXPECT_EQ(ar.handleInt(arGetLabelingThresh), 90);
    }
}

} // namespace
