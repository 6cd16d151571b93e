// The marker step and the "AR" panels on the headless GL context: the records' geometry, the stealth
// image, the grey pass and its reallocation on a size change, the set-up order of "AR.xml", sizes that
// OpenCV refuses, failed detections, 2D objects going out before the blobs and the "AR_Debug" panel.
#include "app_fixture.h"
#include "marker_scene.h"
#include "osc_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <filesystem>
#include <optional>

using apptest::AppTest;

namespace {

// A detector whose results the test writes: each detect() hands the scripted quads to the wrapper's
// own record builder, or fails, so the records carry exactly the corners the test gives.
class ScriptedDetector : public ofxARToolKit5 {
public:
    // One scripted marker: the id it is reported with and its four corners, which detect() copies
    // into the record's vertices in the same order, corner k to vertex k.
    struct Quad {
        int id;
        std::array<ofVec2f, 4> corners; // in the wrapper's corner order
    };
    // The script for the next detect() calls. The default empty vector is a successful detection
    // that finds no markers. nullopt makes detect() return -1 before any record is built.
    std::optional<std::vector<Quad>> next = std::vector<Quad>{}; // nullopt: the detection fails
    // Checked before `next`, so while it is set every call throws out of detect() after counting
    // the call. Neither a success nor a failure script is reached.
    bool raise = false;                                          // detect() meets an OpenCV error
    // Counts every call to detect(), including those that throw or fail, so a test can show that
    // the app never handed the detector a frame.
    int detections = 0;

    // Ignores the pixels it is given: the results come only from `raise` and `next`, so a test
    // controls exactly what the wrapper records.
    int detect(const ofPixels&) override {
        ++detections;
        if (raise) {
            // An even window of 4 makes cv::medianBlur throw a cv::Exception, which leaves
            // detect() the way a real OpenCV failure inside the detector would.
            cv::Mat m(4, 4, CV_8UC1, cv::Scalar(0));
            cv::medianBlur(m, m, 4); // OpenCV refuses an even window
        }
        // -1 is the failure return the app sees. The wrapper's earlier markers are left as they
        // were (see AFailedDetectionGivesNoRecords).
        if (!next) return -1;
        // One ARMarkerInfo per scripted quad. With an empty script this is an empty array, and
        // collect_markers is called with a count of 0.
        std::vector<ARMarkerInfo> info(next->size());
        for (size_t i = 0; i < info.size(); ++i) {
            ARMarkerInfo& m = info[i];
            // Value-initialises the whole record, so every field the loop below does not set is
            // zero for each marker, not left over from an earlier one.
            m = ARMarkerInfo{};
            // The quad's id goes into both the id and the matrix id, and the pattern id is set to
            // -1.
            m.id = m.idMatrix = (*next)[i].id;
            m.idPatt = -1;
            m.dir = 0;
            // The centre is the mean of the four corners, summed in quarters. For kSquare,
            // (10+30+30+10)/4 = 20 on each axis, so pos is (20, 20), which the geometry test
            // expects as the centroid.
            double sx = 0, sy = 0;
            for (int k = 0; k < 4; ++k) {
                m.vertex[k][0] = (*next)[i].corners[size_t(k)].x;
                m.vertex[k][1] = (*next)[i].corners[size_t(k)].y;
                sx += m.vertex[k][0] / 4, sy += m.vertex[k][1] / 4;
            }
            m.pos[0] = sx, m.pos[1] = sy;
        }
        // The records go through the wrapper's own builder, so the app sees them exactly as it
        // would after a real detection.
        collect_markers(info.data(), int(info.size()));
        return 0;
    }
};

// Builds a one-channel GL_R8 texture of w x h filled with `value`. The app takes such an input
// without a grey pass, and the tests also use it as a flat background.
ofTexture greyTexture(int w, int h, uint8_t value) {
    ofPixels p;
    p.allocate(size_t(w), size_t(h), OF_PIXELS_GRAY);
    // getTotalBytes() is w x h for OF_PIXELS_GRAY, one byte per pixel.
    std::fill(p.getData(), p.getData() + p.getTotalBytes(), value);
    ofTexture t;
    t.allocate(w, h, GL_R8);
    t.loadData(p);
    return t;
}

// RGBA, each pixel's colour a function of its place, so the grey image is not flat.
ofTexture colourTexture(int w, int h) {
    // Four bytes per pixel. The texture is GL_RGBA8, a format need_to_be_luminance accepts, so
    // this input always goes through the grey pass.
    ofPixels p;
    p.allocate(size_t(w), size_t(h), OF_PIXELS_RGBA);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Row-major offset of pixel (x, y), four bytes each.
            uint8_t* q = p.getData() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            // The uint8_t casts wrap past 255. At (13, 7) this gives red 39, green 35 and blue 20,
            // which weighted as in the grey test is about 34.49. At (39, 29) it gives 117, 145 and
            // 68, none of them wrapped.
            q[0] = uint8_t(x * 3), q[1] = uint8_t(y * 5), q[2] = uint8_t(x + y), q[3] = 255;
        }
    ofTexture t;
    t.allocate(w, h, GL_RGBA8);
    t.loadData(p);
    return t;
}

// A printed 3x3 marker of `id` in the middle of a w x h grey scene, as an RGBA texture.
ofTexture markerTexture(int id, int w, int h) {
    // A light 235 background, with the marker drawn by markertest::place as a 3x3 matrix code on a
    // square centred in the image.
    cv::Mat grey(h, w, CV_8UC1, cv::Scalar(235));
    markertest::place(grey, AR_MATRIX_CODE_3x3, id, markertest::squareAt(w / 2.0f, h / 2.0f, 50, 0));
    cv::Mat rgba;
    // Grey to RGBA gives equal red, green and blue channels, so the red-channel fallback of the
    // unlinked-shader test sees the same image as the grey pass would.
    cv::cvtColor(grey, rgba, cv::COLOR_GRAY2RGBA);
    ofPixels p;
    // setFromExternalPixels wraps rgba's buffer without copying it. rgba stays alive in this scope
    // until loadData has uploaded it.
    p.setFromExternalPixels(rgba.data, size_t(w), size_t(h), OF_PIXELS_RGBA);
    ofTexture t;
    t.allocate(w, h, GL_RGBA8);
    t.loadData(p);
    return t;
}

// Reads the texture back through quiltest::readTextureU8 at its own size. Callers index the result
// as one byte per pixel, row by row, for the one-channel textures they read.
std::vector<uint8_t> bytes(const ofTexture& t) {
    return quiltest::readTextureU8(t.getTextureData().textureID, GL_TEXTURE_2D, int(t.getWidth()),
                                   int(t.getHeight()));
}

// The fixture adds a way to swap in the scripted detector and a way to write "AR.xml" through the
// same settings wrapper the app reads.
class MarkerStep : public AppTest {
protected:
    // Replaces the app's detector with a fresh ScriptedDetector and returns it. It needs a started
    // app. The reference stays valid only while app->ar_toolkit still holds this object.
    ScriptedDetector& scripted() {
        auto d = std::make_shared<ScriptedDetector>();
        app->ar_toolkit = d;
        return *d;
    }
    // The file takes effect only when read: before startApp(), or through a later ar_panel.load().
    void writeAr(const std::string& body) {
        std::ofstream(data.file("AR.xml"), std::ios::binary) << apptest::settingsXml(body);
    }
};

// An axis-aligned 20 x 20 square of id 7 with its centre at (20, 20), used wherever one ordinary
// detected marker is needed.
const ScriptedDetector::Quad kSquare{7, {{{10, 10}, {30, 10}, {30, 30}, {10, 30}}}};

} // namespace

// Each corner order is the same square turned by a quarter turn. The record keeps the corners as
// given and reports the turn as its angle.
TEST_F(MarkerStep, RecordsTakeTheMidLineGeometryAndADegenerateMarkerNone) {
    startApp();
    ScriptedDetector& d = scripted();
    const float pi = 3.14159265f;
    struct Case {
        std::array<ofVec2f, 4> corners;
        bool record;
        float angle;
    } cases[] = {
        {{{{10, 10}, {30, 10}, {30, 30}, {10, 30}}}, true, 0.0f},
        {{{{30, 10}, {30, 30}, {10, 30}, {10, 10}}}, true, pi / 2},
        {{{{10, 30}, {10, 10}, {30, 10}, {30, 30}}}, true, 4.712389f},
        // Mid-lines 0.4 long: their cross product truncates to 0.
        {{{{10, 10}, {10.4f, 10}, {10.4f, 10.4f}, {10, 10.4f}}}, false, 0},
    };
    // The quad carries id 42 so the test can check that the record puts the marker's id in
    // classId, while its own id stays -1.
    for (const Case& c : cases) {
        d.next = std::vector<ScriptedDetector::Quad>{{42, c.corners}};
        // A GL_R8 input needs no grey pass. Its pixels do not matter, since the scripted detector
        // ignores them.
        ofTexture input = greyTexture(64, 48, 90);
        std::vector<koBlob> records;
        app->detect_ar_objects(records, input);
        SCOPED_TRACE(::testing::Message() << "first corner " << c.corners[0].x << ", " << c.corners[0].y);
        // The 0.4-pixel square gives no record at all, not a record of size zero.
        if (!c.record) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        const koBlob& r = records[0];
        EXPECT_EQ(r.id, -1);
        EXPECT_EQ(r.classId, 42);
        ASSERT_EQ(r.numPoints, 4);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(ofVec2f(r.points[k].x, r.points[k].y), c.corners[k]) << k;
        // Both mid-lines of a 20-pixel square, between the midpoints of opposite sides, are 20
        // long and cross at (20, 20), whichever corner comes first.
        EXPECT_FLOAT_EQ(r.rotatedRect.width, 20);
        EXPECT_FLOAT_EQ(r.rotatedRect.height, 20);
        EXPECT_FLOAT_EQ(r.rotatedRect.x, 20);
        EXPECT_FLOAT_EQ(r.rotatedRect.y, 20);
        // A first corner of (30, 10) gives pi/2, and a first corner of (10, 30) gives 3pi/2 =
        // 4.712389.
        EXPECT_NEAR(r.angle, c.angle, 1e-5);
        EXPECT_EQ(r.boundingRect, ofRectangle(10, 10, 20, 20));
        EXPECT_EQ(r.centroid, ofVec3f(20, 20, 0)); // the detector's centre
        // A marker record has no pixel area of its own, so area stays 0.
        EXPECT_EQ(r.area, 0);
    }
}

TEST_F(MarkerStep, StealthCoversEachGrownMarkerWithTheBackgroundAlsoWithoutARecord) {
    startApp();
    ScriptedDetector& d = scripted();
    // The square of the geometry cases, and a degenerate marker centred near (50.2, 30.2).
    d.next = std::vector<ScriptedDetector::Quad>{kSquare,
                                                 {9, {{{50, 30}, {50.4f, 30}, {50.4f, 30.4f}, {50, 30.4f}}}}};
    // With stealth on, grown markers are painted with bgTexture's pixels (200) over the input's
    // (50). Any 200 in the output marks a covered pixel.
    app->ar_stealth.enable.set(true);
    app->filters.bgTexture = greyTexture(64, 48, 200);
    ofTexture input = greyTexture(64, 48, 50);
    std::vector<koBlob> records;
    const ofTexture out = app->detect_ar_objects(records, input);
    EXPECT_EQ(records.size(), 1u);
    ASSERT_EQ(out.getWidth(), 64);
    const std::vector<uint8_t> px = bytes(out);
    // Row-major index into the 64-wide one-channel output.
    auto at = [&](int x, int y) { return int(px[size_t(y) * 64 + size_t(x)]); };
    // Scale 5 along the diagonal moves (10, 10) to about (6.464, 6.464) and (30, 30) to (33.536,
    // 33.536): pixel centres 6.5 to 33.5 lie inside, 5.5 and 34.5 outside.
    for (int y : {7, 20, 33}) {
        // Columns 5 and 34 lie outside the grown square and keep the input. Columns 6 and 33 lie
        // inside and show the background. All three rows agree.
        EXPECT_EQ(at(5, y), 50) << y;
        EXPECT_EQ(at(6, y), 200) << y;
        EXPECT_EQ(at(33, y), 200) << y;
        EXPECT_EQ(at(34, y), 50) << y;
    }
    // The same edge on the vertical axis: rows 6 to 33 are covered.
    EXPECT_EQ(at(20, 5), 50);
    EXPECT_EQ(at(20, 6), 200);
    // Grown the same 5 along each diagonal from (50.2, 30.2), the degenerate marker reaches about
    // x = 46.5 to 53.9, so (50, 30) is covered.
    EXPECT_EQ(at(50, 30), 200) << "the degenerate marker is painted over too";
    // (45, 30) lies just left of that reach and (60, 40) far from both markers, so both keep the
    // input's 50.
    EXPECT_EQ(at(45, 30), 50);
    EXPECT_EQ(at(60, 40), 50);
}

TEST_F(MarkerStep, WithoutMarkersTheStealthImageIsTheGreyImage) {
    startApp();
    // The default script finds no markers, so only the grey pass shapes the output.
    scripted();
    app->ar_stealth.enable.set(true);
    app->filters.bgTexture = greyTexture(40, 30, 200);
    ofTexture input = colourTexture(40, 30);
    // Copies the handle to keep the colour texture's id, so the swap of `input` for the grey image
    // can be seen below.
    const ofTexture original = input;
    std::vector<koBlob> records;
    const ofTexture out = app->detect_ar_objects(records, input);
    // input became the grey image, a GL_R8 texture of the input's size.
    EXPECT_NE(input.getTextureData().textureID, original.getTextureData().textureID);
    EXPECT_EQ(input.getTextureData().glInternalFormat, GL_R8);
    const std::vector<uint8_t> grey = bytes(input);
    EXPECT_EQ(bytes(out), grey);
    for (auto [x, y] : {std::pair{0, 0}, {13, 7}, {39, 29}}) {
        // Luminance weights 0.299, 0.587 and 0.114 of the colour at (x, y). The 1.01 tolerance
        // allows for rounding to 8 bits, as at (13, 7), where the expected value is about 34.49.
        const double want = 0.299 * (x * 3) + 0.587 * (y * 5) + 0.114 * (x + y);
        EXPECT_NEAR(grey[size_t(y) * 40 + size_t(x)], want, 1.01) << x << ", " << y;
    }
    // ar_pixels holds the same grey bytes on the CPU side; these are what the detector is given.
    EXPECT_EQ(app->ar_pixels.getWidth(), 40u);
    EXPECT_EQ(std::vector<uint8_t>(app->ar_pixels.getData(), app->ar_pixels.getData() + 40 * 30), grey);
}

TEST_F(MarkerStep, GreyPassByFormatAndASizeChangeSetsUpAndReallocatesOnce) {
    startApp();
    app->ar_stealth.enable.set(true);
    std::vector<koBlob> records;

    // A one-channel input goes on as it comes: no grey pass.
    ofTexture r8 = greyTexture(64, 48, 77);
    const GLuint r8Id = r8.getTextureData().textureID;
    app->detect_ar_objects(records, r8);
    EXPECT_EQ(r8.getTextureData().textureID, r8Id);
    EXPECT_FALSE(app->luminance_fbo.isAllocated());
    EXPECT_EQ(app->ar_toolkit->get_width(), 64);

    // The first RGBA input at 64 x 48 allocates the luminance FBO, as one-channel GL_R8.
    ofTexture small = colourTexture(64, 48);
    app->detect_ar_objects(records, small);
    ASSERT_TRUE(app->luminance_fbo.isAllocated());
    EXPECT_EQ(app->luminance_fbo.getTexture().getTextureData().glInternalFormat, GL_R8);

    // A new size, 96 x 40, resizes the detector, the pixel buffer and both FBOs together.
    ofTexture large = colourTexture(96, 40);
    app->detect_ar_objects(records, large);
    EXPECT_EQ(app->ar_toolkit->get_width(), 96);
    EXPECT_EQ(app->ar_toolkit->get_height(), 40);
    EXPECT_EQ(app->ar_pixels.getWidth(), 96u);
    EXPECT_EQ(app->ar_pixels.getHeight(), 40u);
    EXPECT_EQ(app->luminance_fbo.getWidth(), 96);
    EXPECT_EQ(app->stealth_fbo.getHeight(), 40);
    // The texture ids after the resize. The loop below shows that further frames of the same size
    // keep them, so nothing is reallocated per frame.
    const GLuint grey = app->luminance_fbo.getTexture().getTextureData().textureID;
    const GLuint stealth = app->stealth_fbo.getTexture().getTextureData().textureID;
    for (int i = 0; i < 3; ++i) {
        ofTexture again = colourTexture(96, 40);
        app->detect_ar_objects(records, again);
        EXPECT_FALSE(app->luminance_fbo_needs_alloc(again));
        EXPECT_FALSE(app->stealth_fbo_needs_alloc(again));
        EXPECT_EQ(app->luminance_fbo.getTexture().getTextureData().textureID, grey);
        EXPECT_EQ(app->stealth_fbo.getTexture().getTextureData().textureID, stealth);
    }
}

TEST_F(MarkerStep, NeedToBeLuminanceByInternalFormat) {
    startApp();
    // Three- and four-channel formats, sized or not, 8-bit, 16-bit or float, all need the grey
    // pass.
    for (int format : {GL_RGB, GL_RGBA, GL_RGB8, GL_RGB16, GL_RGBA8, GL_RGBA16, GL_RGBA32F, GL_RGB32F})
        EXPECT_TRUE(app->need_to_be_luminance(format)) << format;
    // Clears the log so that only this call's lines are checked next.
    log->take();
    // GL_R8 is the one-channel format the detector takes as it is, and it gives no warning.
    EXPECT_FALSE(app->need_to_be_luminance(GL_R8));
    EXPECT_TRUE(log->take().empty());
    // A format not in either list is treated as needing the pass, and the warning prints its enum
    // value in decimal: 33322 here for GL_R16.
    EXPECT_TRUE(app->need_to_be_luminance(GL_R16));
    EXPECT_EQ(log->take(),
              (std::vector<std::string>{
                  "[warning] ofxQuilApp: need_to_be_luminance: unknown glInternalFormat - 33322 "}));
}

TEST_F(MarkerStep, AFailedDetectionGivesNoRecords) {
    startApp();
    ScriptedDetector& d = scripted();
    d.next = std::vector<ScriptedDetector::Quad>{kSquare};
    ofTexture input = greyTexture(64, 48, 90);
    std::vector<koBlob> records;
    app->detect_ar_objects(records, input);
    EXPECT_EQ(records.size(), 1u);
    // nullopt makes detect() return -1 on the next call.
    d.next.reset();
    records.clear();
    app->detect_ar_objects(records, input);
    EXPECT_TRUE(records.empty());
    // The wrapper's own marker count still says 1, so the records depend on detect()'s result, not
    // on what the wrapper last stored.
    EXPECT_EQ(app->ar_toolkit->get_marker_num(), 1u) << "the wrapper keeps its last success";
}

TEST_F(MarkerStep, ARxmlLoadsBeforeSettingsAndFiresTheListeners) {
    // The block size 8 and the kernel size 512 are even and reach the listeners from the file,
    // which make them odd.
    writeAr("<ofxARToolKit5><threshold_mode>AUTO_OTSU</threshold_mode>"
            "<matrix_code_type>MATRIX_CODE_4x4</matrix_code_type></ofxARToolKit5>\n"
            "<adaptive_threshold_Filter><adaptive_method>ADAPTIVE_THRESH_MEAN_C</adaptive_method>"
            "<threshold_type>THRESH_BINARY_INV</threshold_type><block_size>8</block_size>"
            "</adaptive_threshold_Filter>\n"
            "<median_blur_filter><kernel_size>512</kernel_size></median_blur_filter>\n");
    ofxQuilApp& a = startApp();
    // Even sizes go up by one: 8 becomes 9 and 512 becomes 513.
    EXPECT_EQ(a.adaptive_threshold_filter.block_size.get(), 9);
    EXPECT_EQ(a.median_blur_filter.kernel_size.get(), 513);
    // The panel's names are mapped to indices in the detector's lists: AUTO_OTSU is index 2 and
    // MATRIX_CODE_4x4 is index 3.
    EXPECT_EQ(a.ar_toolkit->get_threshold_mode_param().get(), 2);
    EXPECT_EQ(a.ar_toolkit->get_matrix_code_type_param().get(), 3);
    // The OpenCV constants: ADAPTIVE_THRESH_MEAN_C is 0 and THRESH_BINARY_INV is 1.
    EXPECT_EQ(a.cv_adaptive_method, 0);
    EXPECT_EQ(a.cv_threshold_type, 1);
}

TEST_F(MarkerStep, WithoutARxmlThePanelShowsTheDetectorsDefaults) {
    ofxQuilApp& a = startApp();
    // The name of the entry the enum parameter currently selects. at() throws on an index outside
    // the name list.
    auto selected = [](const ofParameter<ofxImGuiParameter::EnumType>& p) {
        return p.get().names.at(size_t(p.get().index));
    };
    EXPECT_EQ(selected(a.patt_detection_mode), "MATRIX_CODE_DETECTION");
    EXPECT_EQ(selected(a.matrix_code_type), "MATRIX_CODE_3x3");
    EXPECT_EQ(selected(a.threshold_mode), "MANUAL");
    EXPECT_EQ(selected(a.adaptive_threshold_filter.adaptive_method), "ADAPTIVE_THRESH_GAUSSIAN_C");
    EXPECT_EQ(selected(a.adaptive_threshold_filter.threshold_type), "THRESH_BINARY");
    // With no file, the OpenCV constants follow the defaults shown above: GAUSSIAN_C is 1 and
    // THRESH_BINARY is 0.
    EXPECT_EQ(a.cv_adaptive_method, 1);
    EXPECT_EQ(a.cv_threshold_type, 0);
    EXPECT_EQ(a.adaptive_threshold_filter.block_size.get(), 7);
    EXPECT_EQ(a.median_blur_filter.kernel_size.get(), 5);
    EXPECT_EQ(a.ar_stealth.scale.get(), 5.0f);
    // The panel's top-level groups, in the order they are added.
    std::vector<std::string> items;
    for (auto& item : a.ar_panel.getItems())
        items.push_back(item->parameter->getName());
    EXPECT_EQ(items, (std::vector<std::string>{"ofxARToolKit5", "adaptive threshold Filter",
                                               "median blur filter", "ar_stealth"}));
    std::vector<std::string> detector;
    for (auto& item : a.ar_panel.getItems()[0]->children)
        detector.push_back(item->parameter->getName());
    EXPECT_EQ(detector, (std::vector<std::string>{"patten ratio", "patt detection mode", "matrix code type",
                                                  "threshold", "threshold mode", "debug mode"}));
    // An edit in the panel reaches the detector's own parameter.
    ofxImGuiParameter::EnumType otsu = a.threshold_mode.get();
    otsu.index = 2;
    a.threshold_mode.set(otsu);
    EXPECT_EQ(a.ar_toolkit->get_threshold_mode_param().get(), 2);
}

TEST_F(MarkerStep, SizesOpenCvRefusesNeverReachIt) {
    // 1 is odd and so kept by the listener; -4 becomes -3.
    writeAr("<adaptive_threshold_Filter><enable>true</enable><block_size>1</block_size></"
            "adaptive_threshold_Filter>\n"
            "<median_blur_filter><enable>true</enable><kernel_size>-4</kernel_size></median_blur_filter>\n");
    // The listeners keep 1, being odd, and turn -4 into -3. Neither is a window OpenCV takes.
    startApp();
    ASSERT_EQ(app->adaptive_threshold_filter.block_size.get(), 1);
    ASSERT_EQ(app->median_blur_filter.kernel_size.get(), -3);
    log->take();
    std::vector<koBlob> records;
    // Three frames, but each bad size is reported once. The step clamps each size to 3 at the
    // point of use.
    for (int i = 0; i < 3; ++i) {
        ofTexture input = colourTexture(64, 48);
        app->detect_ar_objects(records, input);
    }
    EXPECT_EQ(log->count("\"block_size\" 1 is not an odd size of 3 or more; using 3"), 1u);
    EXPECT_EQ(log->count("\"kernel size\" -3 is not an odd size of 3 or more; using 3"), 1u);
    // The frame is still processed with the clamped windows.
    EXPECT_EQ(app->ar_pixels.getWidth(), 64u);
}

TEST_F(MarkerStep, ObjectsGoOutBeforeBlobsAndTheDebugPanelFollowsBothSwitches) {
    oscwire::UdpReceiver tuio;
    // Turns on 2D objects, points TUIO at a local receiver and gives a sample video, so that a
    // real frame runs through the whole step.
    writeSettings("<Enable><Enable_TUIO_2D_Object>true</Enable_TUIO_2D_Object></Enable>\n"
                  "<TUIO><Port>" +
                  std::to_string(tuio.port()) +
                  "</Port></TUIO>\n"
                  "<Tester><video_path>" QUIL_SAMPLE_VIDEO "</video_path></Tester>\n");
    startApp();
    ScriptedDetector& d = scripted();
    // A 60-pixel square whose centre is (130, 130) in the frame's pixels.
    d.next = std::vector<ScriptedDetector::Quad>{{11, {{{100, 100}, {160, 100}, {160, 160}, {100, 160}}}}};
    ASSERT_TRUE(frameWithInput());
    ASSERT_TRUE(app->filters.rawTexture.isAllocated());
    std::vector<std::string> order;
    // Reads bundles until two have arrived, waiting at most 500 ms for each. The first message's
    // address tells which kind of bundle it is.
    while (auto datagram = tuio.receive(std::chrono::milliseconds(500))) {
        oscwire::Bundle b;
        ASSERT_TRUE(oscwire::decodeBundle(*datagram, b));
        ASSERT_FALSE(b.messages.empty());
        order.push_back(b.messages.front().address);
        if (b.messages.front().address == "/tuio/2Dobj") {
            ASSERT_GE(b.messages.size(), 3u);
            // The second message is the "set" message: args[2] carries the class id and args[3..4]
            // the position normalised by the 640 x 480 frame, 130/640 and 130/480.
            EXPECT_EQ(b.messages[1].args[0].s, "set");
            EXPECT_EQ(b.messages[1].args[2].i, 11) << "class id";
            EXPECT_NEAR(b.messages[1].args[3].f, 130.0f / 640.0f, 1e-4);
            EXPECT_NEAR(b.messages[1].args[4].f, 130.0f / 480.0f, 1e-4);
        }
        if (order.size() == 2) break;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"/tuio/2Dobj", "/tuio/2Dblb"}));
    // The chain saw the grey image.
    EXPECT_EQ(app->luminance_fbo.getWidth(), 640);
    EXPECT_FALSE(app->ar_debug_panel.isSetup());

    // The debug panel is set up only while debug mode and 2D objects are both on. The steps below
    // turn each switch off and on again.
    app->ar_toolkit->get_debug_mode_param().set(true);
    frame();
    ASSERT_TRUE(app->ar_debug_panel.isSetup());
    EXPECT_EQ(app->ar_debug_panel.settingsFile, "AR_Debug.xml");
    ASSERT_EQ(app->ar_debug_panel.getItems().size(), 2u);
    // The debug panel shows the grey image as the stealth background.
    EXPECT_EQ(app->ar_stealth_in_bg.get().getTextureData().textureID,
              app->luminance_fbo.getTexture().getTextureData().textureID);
    app->enable_tuio_2d_object.set(false);
    frame();
    EXPECT_FALSE(app->ar_debug_panel.isSetup());
    app->enable_tuio_2d_object.set(true);
    frame();
    EXPECT_TRUE(app->ar_debug_panel.isSetup());
    app->ar_toolkit->get_debug_mode_param().set(false);
    frame();
    EXPECT_FALSE(app->ar_debug_panel.isSetup());
}

TEST_F(MarkerStep, EveryStoredSizeReachesOpenCvAsAWindowItTakesForTheImage) {
    // Typed runs the parameter's listener, File goes through the listener during ar_panel.load(),
    // and Stored skips it, which is the only way an even size can be stored.
    enum Source { Typed, File, Stored }; // a panel edit, "AR.xml", or a value no listener has seen
    struct Row {
        const char* filter; // "median" or "adaptive"
        int value;
        Source source = Typed;
        int used;                      // the window OpenCV gets
        const char* warning = nullptr; // the one line for the value, if any
        int width = 300, height = 280; // the image's size
    } rows[] = {
        {.filter = "median", .value = 3, .used = 3},
        {.filter = "median",
         .value = 8,
         .source = Stored,
         .used = 9,
         .warning = "is not an odd size of 3 or more; using 9"},
        // A median wider than the image repeats its border pixels.
        {.filter = "median", .value = 101, .used = 101, .width = 64, .height = 48},
        // 16-bit histogram counts overflow past 255 x 255, and from 1,349 OpenCV raises an error.
        {.filter = "median",
         .value = 257,
         .used = 255,
         .warning = "is larger than OpenCV's median of 8-bit images takes; using 255"},
        {.filter = "median",
         .value = 1349,
         .source = File,
         .used = 255,
         .warning = "is larger than OpenCV's median of 8-bit images takes; using 255"},
        {.filter = "median",
         .value = 100001,
         .used = 255,
         .warning = "is larger than OpenCV's median of 8-bit images takes; using 255"},
        {.filter = "median",
         .value = INT_MAX,
         .used = 255,
         .warning = "is larger than OpenCV's median of 8-bit images takes; using 255"},
        {.filter = "adaptive", .value = 3, .used = 3},
        {.filter = "adaptive",
         .value = 8,
         .source = Stored,
         .used = 9,
         .warning = "is not an odd size of 3 or more; using 9"},
        {.filter = "adaptive", .value = 279, .used = 279},
        // The adaptive threshold takes windows larger than the image, up to its range's end.
        {.filter = "adaptive", .value = 281, .used = 281},
        {.filter = "adaptive", .value = 513, .used = 513}, // the listener's odd size of 512
        {.filter = "adaptive", .value = 513, .used = 513, .width = 64, .height = 48},
        {.filter = "adaptive",
         .value = 512,
         .source = Stored,
         .used = 513,
         .warning = "is not an odd size of 3 or more; using 513"},
        {.filter = "adaptive",
         .value = 515,
         .source = File,
         .used = 513,
         .warning = "is larger than its range allows (3 to 512, made odd); using 513"},
        {.filter = "adaptive",
         .value = 1349,
         .source = File,
         .used = 513,
         .warning = "is larger than its range allows (3 to 512, made odd); using 513"},
        {.filter = "adaptive",
         .value = 100001,
         .used = 513,
         .warning = "is larger than its range allows (3 to 512, made odd); using 513"},
        {.filter = "adaptive",
         .value = INT_MAX,
         .source = File,
         .used = 513,
         .warning = "is larger than its range allows (3 to 512, made odd); using 513"},
    };
    startApp();
    for (const Row& row : rows) {
        const bool median = std::string(row.filter) == "median";
        SCOPED_TRACE(::testing::Message() << row.filter << " " << row.value << " source " << row.source);
        // Only the filter under test is enabled, so ar_pixels is that one filter applied to the
        // grey image.
        app->median_blur_filter.enable.set(median);
        app->adaptive_threshold_filter.enable.set(!median);
        ofParameter<int>& size =
            median ? app->median_blur_filter.kernel_size : app->adaptive_threshold_filter.block_size;
        // set() fires the listener, which leaves these odd values unchanged.
        if (row.source == Typed) size.set(row.value);
        // Bypasses the listener, leaving even values such as 8 or 512 stored as they are.
        if (row.source == Stored) size.setWithoutEventNotifications(row.value);
        if (row.source == File) {
            const std::string element =
                median ? "median_blur_filter><kernel_size" : "adaptive_threshold_Filter><block_size";
            const std::string close =
                median ? "kernel_size></median_blur_filter" : "block_size></adaptive_threshold_Filter";
            writeAr("<" + element + ">" + std::to_string(row.value) + "</" + close + ">\n");
            // Reloads only the AR panel, as at run time, with a file holding just this one value.
            app->ar_panel.load();
        }
        // Whatever the source, the stored value is the row's value. The clamping is done at use,
        // not in storage.
        ASSERT_EQ(size.get(), row.value);
        log->take();
        // Two frames: the expected window is checked on each, and the warning must appear only
        // once.
        for (int frame = 0; frame < 2; ++frame) {
            ofTexture input = colourTexture(row.width, row.height);
            std::vector<koBlob> records;
            app->detect_ar_objects(records, input);
            ASSERT_TRUE(app->ar_pixels.isAllocated());
            // input was replaced by its grey image, so applying OpenCV to these bytes with
            // row.used gives the expected output.
            std::vector<uint8_t> greyBytes = bytes(input);
            cv::Mat grey(row.height, row.width, CV_8UC1, greyBytes.data()), want;
            if (median)
                cv::medianBlur(grey, want, row.used);
            else
                cv::adaptiveThreshold(grey, want, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY,
                                      row.used, 0);
            ASSERT_EQ(app->ar_pixels.getWidth(), size_t(row.width));
            const cv::Mat got(row.height, row.width, CV_8UC1, app->ar_pixels.getData());
            EXPECT_EQ(cv::countNonZero(got != want), 0) << "frame " << frame;
        }
        std::vector<std::string> lines = log->take();
        // Keeps only the step's own lines, dropping any other logging.
        std::erase_if(lines,
                      [](const std::string& l) { return l.find("detect_ar_objects") == std::string::npos; });
        if (row.warning) {
            // The message names the panel's label for the parameter, then the value as stored,
            // then the reason and the window used.
            const std::string line = std::string("[warning] ofxQuilApp: detect_ar_objects: \"") +
                                     (median ? "kernel size" : "block_size") + "\" " +
                                     std::to_string(row.value) + " " + row.warning;
            EXPECT_EQ(lines, std::vector<std::string>{line});
        } else {
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        EXPECT_EQ(size.get(), row.value) << "the stored value stays";
    }
}

TEST_F(MarkerStep, AnOpenCvErrorEndsTheStepsFrameWithOneLineAndTheNextFramesGoOn) {
    startApp();
    ScriptedDetector& d = scripted();
    d.next = std::vector<ScriptedDetector::Quad>{kSquare};
    // Every detect() now throws through the step.
    d.raise = true;
    app->ar_stealth.enable.set(true);
    for (int frame = 0; frame < 3; ++frame) {
        ofTexture input = colourTexture(64, 48);
        std::vector<koBlob> records;
        // A failed frame still returns the grey image as its output and gives no records.
        const ofTexture out = app->detect_ar_objects(records, input);
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(out.getTextureData().textureID, input.getTextureData().textureID) << "the grey image";
        EXPECT_EQ(input.getTextureData().glInternalFormat, GL_R8);
    }
    // The detector is still called on every frame, so the step does not stop after its first
    // failure.
    EXPECT_EQ(d.detections, 3);
    // One line for three failing frames in a row.
    EXPECT_EQ(
        log->count("[ error ] ofxQuilApp: detect_ar_objects: the marker step failed, no markers in this "
                   "frame: OpenCV("),
        1u);
    d.raise = false;
    ofTexture input = colourTexture(64, 48);
    std::vector<koBlob> records;
    app->detect_ar_objects(records, input);
    // A good frame clears the failure state, so the next failure is reported again.
    EXPECT_EQ(records.size(), 1u);
    d.raise = true;
    app->detect_ar_objects(records, input);
    EXPECT_EQ(log->count("the marker step failed"), 2u) << "a new failure after a good frame is told again";
}

TEST_F(MarkerStep, WithoutItsLuminanceProgramTheStepStillFindsTheMarkersAndSaysSo) {
    startApp();
    // A program that was loaded but did not link: drawn with it, the grey image would stay black.
    app->luminance_shader.setupShaderFromSource(GL_FRAGMENT_SHADER,
                                                "#version 430 core\nvoid main() { no; }\n");
    app->luminance_shader.linkProgram();
    ASSERT_FALSE(app->luminance_shader.isLinked());
    log->take();
    // markerTexture is grey turned into RGBA, so its red channel is the grey scene, and the real
    // detector finds marker 6 near the centre x of 160.
    for (int frame = 0; frame < 3; ++frame) {
        ofTexture input = markerTexture(6, 320, 240);
        std::vector<koBlob> records;
        app->detect_ar_objects(records, input);
        ASSERT_EQ(records.size(), 1u) << "frame " << frame;
        EXPECT_EQ(records[0].classId, 6);
        EXPECT_NEAR(records[0].centroid.x, 160, 1.5);
    }
    // Reported once over three frames.
    EXPECT_EQ(log->count("[ error ] ofxQuilApp: detect_ar_objects: the luminance program is not linked; the "
                         "markers are looked for in the input's red channel"),
              1u);
}

TEST_F(MarkerStep, WhatLeavesTheDetectorBlindIsToldOnceUntilItClears) {
    startApp();
    ScriptedDetector& d = scripted();
    d.next = std::vector<ScriptedDetector::Quad>{kSquare};
    auto run = [&](ofTexture input) {
        std::vector<koBlob> records;
        app->detect_ar_objects(records, input);
        return records.size();
    };
    // A grey input whose storage is smaller than it says: nothing of this frame can be read back.
    for (int frame = 0; frame < 3; ++frame) {
        // Allocated as 32 x 24 but described as 64 x 48: a read-back of the described size cannot
        // succeed.
        ofTexture shrunk = greyTexture(32, 24, 90);
        shrunk.getTextureData().width = 64, shrunk.getTextureData().height = 48;
        EXPECT_EQ(run(shrunk), 0u);
    }
    // The detector is never called when the grey pixels of the frame could not be read.
    EXPECT_EQ(d.detections, 0) << "the detector is not shown pixels of no frame";
    EXPECT_EQ(
        log->count("[ error ] ofxQuilApp: detect_ar_objects: the grey image of 64 x 48 could not be read "
                   "back; no markers until it can"),
        1u);
    // A well-formed frame clears the state, and the scripted square is found again.
    EXPECT_EQ(run(greyTexture(64, 48, 90)), 1u);

    // Failed detections.
    d.next.reset();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(run(greyTexture(64, 48, 90)), 0u);
    EXPECT_EQ(
        log->count("[ error ] ofxQuilApp: detect_ar_objects: the marker detector failed on a frame of 64 x "
                   "48; no markers until it succeeds"),
        1u);
    d.next = std::vector<ScriptedDetector::Quad>{kSquare};
    EXPECT_EQ(run(greyTexture(64, 48, 90)), 1u);
    d.next.reset();
    run(greyTexture(64, 48, 90));
    EXPECT_EQ(log->count("the marker detector failed"), 2u);

    // A size the detector cannot be set up for is told once, and the next size that works is taken.
    app->ar_toolkit = std::make_shared<ofxARToolKit5>();
    for (int frame = 0; frame < 3; ++frame) {
        ofTexture empty = greyTexture(64, 48, 90);
        // A width of 0 is a size the detector cannot be set up for.
        empty.getTextureData().width = 0;
        EXPECT_EQ(run(empty), 0u);
        EXPECT_FALSE(app->ar_toolkit->is_setup());
    }
    // Reported once. The next 64 x 48 frame sets the detector up at that size.
    EXPECT_EQ(log->count("[ error ] ofxQuilApp: detect_ar_objects: the marker detector cannot be set up for "
                         "0 x 48; no markers until it can"),
              1u);
    run(greyTexture(64, 48, 90));
    EXPECT_EQ(app->ar_toolkit->get_width(), 64);
}

// "AR.xml" may hold a threshold or a ratio the detector refuses: it keeps its own, finds the markers
// with them, and says so once, not at every frame nor at the set-up a new input size brings.
TEST_F(MarkerStep, ValuesFromARxmlThatTheDetectorRefusesAreToldOnce) {
    // A threshold of 1000 and a ratio of 1, both refused by the detector, which keeps its own 100
    // and 0.5.
    writeAr("<ofxARToolKit5><patten_ratio>1</patten_ratio><threshold>1000</threshold></ofxARToolKit5>\n");
    startApp();
    ASSERT_EQ(app->ar_toolkit->get_threshold_param().get(), 1000);
    // Repeated sizes, a change to 400 x 300 and a change back, each of which sets the detector up
    // again, yet each refusal is still logged only once.
    for (auto [w, h] : {std::pair{320, 240}, std::pair{320, 240}, std::pair{400, 300}, std::pair{320, 240}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        ofTexture input = markerTexture(6, w, h);
        std::vector<koBlob> records;
        app->detect_ar_objects(records, input);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].classId, 6);
    }
    EXPECT_EQ(log->count("[warning] ofxARToolKit5: \"threshold\" 1000 is refused by the detector, which "
                         "keeps 100"),
              1u);
    EXPECT_EQ(log->count("[warning] ofxARToolKit5: \"patten ratio\" 1 is refused by the detector, which "
                         "keeps 0.5"),
              1u);
    // Exactly two lines from the module: the two refusals and nothing else.
    EXPECT_EQ(log->count("[warning] ofxARToolKit5:"), 2u);
}

// A value of "AR.xml" is refused or taken by one rule, whether the detector is set up with it at start
// or it comes with a reload (as Ctrl+Alt+Shift+L does) while the detector runs: the same markers found
// and the same line, or none.
TEST_F(MarkerStep, AStartAndAReloadOfARxmlRefuseOrTakeItsValuesAlike) {
    struct Case {
        const char* items;   // inside <ofxARToolKit5>
        const char* refused; // the warning after the module, none when the value is taken
        size_t markers;      // found in a frame with one marker
    } cases[] = {
        {.items = "<threshold>1000</threshold>",
         .refused = "\"threshold\" 1000 is refused by the detector, which keeps 100",
         .markers = 1},
        {.items = "<threshold>-1</threshold>",
         .refused = "\"threshold\" -1 is refused by the detector, which keeps 100",
         .markers = 1},
        {.items = "<threshold>60</threshold>", .refused = nullptr, .markers = 1},
        {.items = "<threshold>255</threshold>", .refused = nullptr, .markers = 0},
        {.items = "<patten_ratio>5</patten_ratio>",
         .refused = "\"patten ratio\" 5 is refused by the detector, which keeps 0.5",
         .markers = 1},
        {.items = "<patten_ratio>0</patten_ratio>",
         .refused = "\"patten ratio\" 0 is refused by the detector, which keeps 0.5",
         .markers = 1},
    };
    // One frame holding one marker of id 6, on a 320 x 240 scene.
    auto markersFound = [&] {
        ofTexture input = markerTexture(6, 320, 240);
        std::vector<koBlob> records;
        app->detect_ar_objects(records, input);
        return records.size();
    };
    // The module's warnings with the prefix removed, so they compare with `refused`. This also
    // clears the log.
    auto warnings = [&] {
        const std::string module = "[warning] ofxARToolKit5: ";
        std::vector<std::string> said;
        for (const std::string& line : log->take())
            if (line.starts_with(module)) said.push_back(line.substr(module.size()));
        return said;
    };
    // Each case runs twice: once with "AR.xml" present at start, and once with it loaded while a
    // detector set up with defaults is running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        const std::vector<std::string> expected =
            c.refused ? std::vector<std::string>{c.refused} : std::vector<std::string>{};
        const std::string file = std::string("<ofxARToolKit5>") + c.items + "</ofxARToolKit5>\n";
        writeAr(file);
        startApp();
        // Taken values change what is found. With a threshold of 255 the marker of this scene is
        // not found.
        EXPECT_EQ(markersFound(), c.markers) << "at start";
        EXPECT_EQ(warnings(), expected) << "at start";
        closeApp();

        // Without the file, the second start uses the detector's defaults, which find the marker.
        std::filesystem::remove(data.file("AR.xml"));
        startApp();
        ASSERT_EQ(markersFound(), 1u) << "with the detector's defaults";
        log->take();
        writeAr(file);
        // Reloads "AR.xml" into the running app, as the reload shortcut does.
        ASSERT_TRUE(app->ar_panel.load());
        EXPECT_EQ(markersFound(), c.markers) << "after the reload";
        EXPECT_EQ(warnings(), expected) << "after the reload";
        closeApp();
    }
}
