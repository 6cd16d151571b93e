// The search through the C API: what counts as a marker, the threshold modes, corrected and refused
// codes as printed, pixel formats and the debug image.
#include "AR/ar.h"
#include "ar_marker_maker.h"
#include "ar_matrix_code.h"
#include "detector_fixture.h"
#include "marker_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using artest::Detector;

// Tests the marker search end to end through the C API by drawing synthetic frames, running them
// through a Detector fixture and checking what it reports. paper gives a light page at 235 on
// which markers are placed or rendered. Scenes are built per test, sometimes with blur, level
// changes or ramping light, then passed as mono bytes or re-encoded into other pixel layouts. The
// cases cover corner and line geometry, rejection by size and frame edge, the contrast needed to
// read ids, each automatic threshold mode against its definition, error correction by code type,
// refused 6x6 words, pixel formats and channel order, the debug image and the detection modes.
cv::Mat paper(int w = 320, int h = 240) {
    return cv::Mat(h, w, CV_8UC1, cv::Scalar(235));
}

TEST(ArDetect, TwoMarkersOfOneIdAreBothReportedWithTheirOwnCorners) {
    cv::Mat frame = paper(400, 240);
    // Two copies of id 21, centred at x 100 and x 300, so each report must carry its own corners
    // and not the other's.
    const markertest::Corners a = markertest::squareAt(100, 120, 45, 10),
                              b = markertest::squareAt(300, 120, 45, 200);
    markertest::place(frame, AR_MATRIX_CODE_3x3, 21, a);
    markertest::place(frame, AR_MATRIX_CODE_3x3, 21, b);
    Detector d(400, 240);
    const std::vector<ARMarkerInfo> found = d.run(frame);
    ASSERT_EQ(found.size(), 2u);
    for (const ARMarkerInfo& m : found) {
        EXPECT_EQ(m.idMatrix, 21);
        EXPECT_EQ(m.id, 21);
        EXPECT_EQ(m.idPatt, -1);
        EXPECT_GE(m.cf, 0.5);
        // Each report is matched to its expected square by centre x, on either side of 200.
        const markertest::Corners& at = m.pos[0] < 200 ? a : b;
        // Vertex (4 - dir) % 4 is the printed top-left; the vertices run clockwise from there.
        for (int k = 0; k < 4; ++k) {
            // Worked example: with dir 1, k = 0 reads vertex 3 and k = 1 reads vertex 0, and each
            // must lie within 1.5 pixels of the printed corner.
            const ARdouble* v = m.vertex[(4 - m.dir + k) % 4];
            EXPECT_LT(markertest::distance(at[k], float(v[0]), float(v[1])), 1.5) << "corner " << k;
        }
        // Each side line passes through its two vertices, with a unit normal.
        for (int k = 0; k < 4; ++k) {
            const ARdouble* l = m.line[k];
            // Line k is a*x + b*y + c = 0 with (a, b) of unit length, and vertices k and k + 1
            // must satisfy it.
            EXPECT_NEAR(l[0] * l[0] + l[1] * l[1], 1.0, 1e-9);
            for (int e : {k, (k + 1) % 4})
                EXPECT_NEAR(l[0] * m.vertex[e][0] + l[1] * m.vertex[e][1] + l[2], 0.0, 1e-6);
        }
    }
}

TEST(ArDetect, MarkersOnTheFrameEdgeOrUnderTheAreaLimitAreNotReported) {
    struct Case {
        const char* what;
        float cx, cy, half;
        bool reported;
    } cases[] = {
        {"inside", 160, 120, 30, true},
        {"touching the left edge", 29.5f, 120, 30, false},
        {"across the bottom edge", 160, 230, 30, false},
        {"11 pixels wide: a square", 160, 120, 5.5f, true},
        {"8 pixels wide: under 70 pixels of area", 160, 120, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat frame = paper();
        // The square spans cx ± half. For 29.5 - 30 it reaches past x 0, and for 230 + 30 past row
        // 240. A half of 5.5 gives 11 x 11 = 121 pixels, while a half of 4 gives 8 x 8 = 64, under
        // the 70 the case names.
        markertest::place(frame, AR_MATRIX_CODE_3x3, 0, markertest::squareAt(c.cx, c.cy, c.half, 0), 128, 0);
        Detector d(320, 240);
        const std::vector<ARMarkerInfo> found = d.run(frame);
        EXPECT_EQ(found.size(), c.reported ? 1u : 0u);
    }
}

TEST(ArDetect, LowContrastSquaresCarryNoId) {
    struct Case {
        double black, white;
        int id;
    } cases[] = {{100, 160, 6}, {112, 148, 6}, {120, 140, -1}, {125, 135, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.black) + " on " + std::to_string(c.white));
        cv::Mat frame(240, 320, CV_8UC1, cv::Scalar(255));
        markertest::place(frame, AR_MATRIX_CODE_3x3, 6, markertest::squareAt(160, 120, 50, 0));
        markertest::levels(frame, c.black, c.white);
        Detector d(320, 240);
        // The threshold sits at the midpoint, for example (100 + 160) / 2 = 130, so the square
        // binarises in every case. Ids are read at gaps of 60 and 36 between black and white, but
        // not at 20 or 10.
        arSetLabelingThresh(d.handle, int((c.black + c.white) / 2));
        const std::vector<ARMarkerInfo> found = d.run(frame);
        ASSERT_EQ(found.size(), 1u) << "the square is found either way";
        EXPECT_EQ(found[0].idMatrix, c.id);
    }
}

// Dim paper whose light ramps from 70 on the left to 130 on the right, between dark surroundings at
// 40 that fill more than half the frame; four markers printed at 10 across the paper.
cv::Mat rampScene() {
    cv::Mat printed(480, 640, CV_8UC1, cv::Scalar(255));
    for (int k = 0; k < 4; ++k)
        markertest::place(printed, AR_MATRIX_CODE_3x3, 10 + k,
                          markertest::squareAt(95 + k * 150.0f, 240, 40, 0), 128, 24);
    cv::Mat frame(480, 640, CV_8UC1);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool surround = y < 135 || y >= 345;
            const double white = 70 + 60.0 * x / 639;
            // Printed white maps to the local paper light and printed black to 10. For example, at
            // x = 639 white is 130, so a 255 pixel gives 10 + 120 = 130. Rows 0 to 134 and 345 to
            // 479 are surround, 270 of the 480 rows.
            frame.at<uint8_t>(y, x) =
                surround ? 40
                         : cv::saturate_cast<uint8_t>(10 + printed.at<uint8_t>(y, x) / 255.0 * (white - 10));
        }
    markertest::blur(frame, 0.8);
    return frame;
}

TEST(ArDetect, ThresholdModesOnRampingLight) {
    const cv::Mat frame = rampScene();
    struct Case {
        int mode;
        int frames; // bracketing moves its threshold every eighth frame
        bool all;
    } cases[] = {{AR_LABELING_THRESH_MODE_MANUAL, 1, false},
                 {AR_LABELING_THRESH_MODE_AUTO_MEDIAN, 1, true},
                 {AR_LABELING_THRESH_MODE_AUTO_OTSU, 1, true},
                 {AR_LABELING_THRESH_MODE_AUTO_ADAPTIVE, 1, true},
                 {AR_LABELING_THRESH_MODE_AUTO_BRACKETING, 8 * 12, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Detector d(640, 480);
        ASSERT_EQ(arSetLabelingThreshMode(d.handle, c.mode), 0);
        std::vector<int> ids;
        // Stops once all four ids appear or the frame budget runs out; only bracketing gets more
        // than one frame, 8 x 12 = 96.
        for (int f = 0; f < c.frames; ++f) {
            ids = d.ids(frame);
            if (ids.size() == 4) break;
        }
        if (c.all) {
            EXPECT_EQ(ids, (std::vector<int>{10, 11, 12, 13}));
        } else {
            // At the default threshold of 100, the left of the paper is only about 79 bright at x
            // 95, so paper and print there both fall below it.
            EXPECT_LT(ids.size(), 4u);
        }
        int t = -1;
        arGetLabelingThresh(d.handle, &t);
        switch (c.mode) {
        case AR_LABELING_THRESH_MODE_AUTO_MEDIAN:
            // More than half the pixels are surround at 40, so the median is 40.
            EXPECT_EQ(t, 40);
            break;
        case AR_LABELING_THRESH_MODE_AUTO_OTSU:
        case AR_LABELING_THRESH_MODE_AUTO_BRACKETING:
            // Otsu and bracketing must settle between the surround at 40 and the dimmest paper at
            // 70.
            EXPECT_GE(t, 40);
            EXPECT_LT(t, 70);
            break;
        default:
            EXPECT_EQ(t, 100) << "no single threshold computed";
            break;
        }
    }
}

// Renders `id` with the given data bits flipped, as a misprint or a smudge would.
cv::Mat withFlips(int type, int64_t id, uint64_t flips) {
    // Encodes id into its codeword, XORs in the flip mask and lays the bits out on an n x n grid
    // (36 cells fit 6x6). It then renders the grid and pastes the 180-pixel marker centred on the
    // 320x240 page, from x 70 and y 30.
    const int n = ar::code::gridSize(type);
    uint64_t word = 0;
    ar::code::encode(type, id, &word);
    unsigned char cells[36];
    ar::code::wordToCells(n, word ^ flips, cells);
    cv::Mat frame = paper();
    const cv::Mat marker = armarker::renderCells(cells, n, 120, 30);
    marker.copyTo(frame(cv::Rect(160 - 90, 120 - 90, 180, 180)));
    return frame;
}

void eachPattern(int bits, int weight, const std::function<void(uint64_t)>& fn, uint64_t acc = 0,
                 int from = 0) {
    // Calls fn once for each mask with exactly weight bits set among the low bits, choosing
    // positions in increasing order so that each set is visited once. For example, bits 3 and
    // weight 2 give 0b011, 0b101 and 0b110.
    if (weight == 0) return fn(acc);
    for (int b = from; b < bits; ++b)
        eachPattern(bits, weight - 1, fn, acc | (uint64_t(1) << b), b + 1);
}

TEST(ArDetect, FlippedCellsAreCorrectedOrRefusedAsTheCodeAllows) {
    struct Case {
        int type;
        std::vector<int64_t> ids;
        int corrects;
        bool refusesOneMore; // parity refuses every single flip; the others may misread as another id
    } cases[] = {
        {AR_MATRIX_CODE_3x3_PARITY65, {}, 0, true},
        {AR_MATRIX_CODE_3x3_HAMMING63, {}, 1, false},
        {AR_MATRIX_CODE_4x4_BCH_13_9_3, {0, 300, 511}, 1, false},
        {AR_MATRIX_CODE_4x4_BCH_13_5_5, {7, 31}, 2, false},
    };
    for (Case& c : cases) {
        // An empty id list stands for every id the code type has, from 0 to idCount - 1.
        if (c.ids.empty())
            for (int64_t id = 0; id < ar::code::idCount(c.type); ++id)
                c.ids.push_back(id);
        const int bits = ar::code::rawBits(c.type);
        // One detector set up for this code type is reused for every frame of the case.
        Detector d(320, 240, c.type);
        for (int64_t id : c.ids) {
            // Flip weights run from 0 to one past the correcting power. For BCH 13,5,5, weights 0
            // to 2 must decode to the printed id with that many corrections, and every 3-bit
            // pattern must yield some other id or none.
            for (int w = 0; w <= c.corrects + 1; ++w)
                eachPattern(bits, w, [&](uint64_t flips) {
                    SCOPED_TRACE("type " + std::to_string(c.type) + " id " + std::to_string(id) + " flips " +
                                 std::to_string(flips));
                    const std::vector<ARMarkerInfo> found = d.run(withFlips(c.type, id, flips));
                    ASSERT_EQ(found.size(), 1u);
                    if (w <= c.corrects) {
                        EXPECT_EQ(found[0].idMatrix, id);
                        EXPECT_EQ(found[0].errorCorrected, w);
                    } else if (c.refusesOneMore) {
                        EXPECT_EQ(found[0].idMatrix, -1);
                    } else {
                        EXPECT_NE(found[0].idMatrix, id);
                    }
                });
        }
    }
}

TEST(ArDetect, SixBySixWordsBeyondTheIdRangeAreRefusedNotWrapped) {
    unsigned char cells[36];
    // Sets bit 32 on top of 77, so the decoder must refuse the word rather than drop the high bit
    // and read 77. The later 0x7FFFFFFF, all 31 low bits, reads back as itself.
    ar::code::wordToCells(6, (uint64_t(1) << 32) | 77, cells);
    cv::Mat frame = paper();
    // A 192-pixel marker centred on the page: (320 - 192) / 2 = 64 and (240 - 192) / 2 = 24.
    armarker::renderCells(cells, 6, 144, 24).copyTo(frame(cv::Rect(64, 24, 192, 192)));
    Detector d(320, 240, AR_MATRIX_CODE_6x6);
    std::vector<ARMarkerInfo> found = d.run(frame);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].idMatrix, -1);
    ar::code::wordToCells(6, 0x7FFFFFFF, cells);
    armarker::renderCells(cells, 6, 144, 24).copyTo(frame(cv::Rect(64, 24, 192, 192)));
    found = d.run(frame);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].idMatrix, 0x7FFFFFFF);
}

TEST(ArDetect, EveryPixelFormatIsReadAsItsGrey) {
    cv::Mat grey = paper();
    markertest::place(grey, AR_MATRIX_CODE_3x3, 45, markertest::squareAt(160, 120, 50, 30));
    const size_t n = grey.total();
    auto bytes = [&](int perPixel, const std::function<void(uint8_t g, uint8_t * out)>& put,
                     size_t extra = 0) {
        // Buffers start at 128, so a byte that a row leaves unwritten holds a mid value. extra
        // appends bytes past the per-pixel part.
        std::vector<uint8_t> out(n * perPixel + extra, 128);
        for (size_t i = 0; i < n; ++i)
            put(grey.data[i], &out[i * perPixel]);
        return out;
    };
    struct Case {
        const char* what;
        int format;
        std::vector<uint8_t> data;
    } cases[] = {
        {"mono", AR_PIXEL_FORMAT_MONO, bytes(1, [](uint8_t g, uint8_t* o) { o[0] = g; })},
        {"RGB", AR_PIXEL_FORMAT_RGB, bytes(3, [](uint8_t g, uint8_t* o) { o[0] = o[1] = o[2] = g; })},
        {"BGRA", AR_PIXEL_FORMAT_BGRA,
         bytes(4, [](uint8_t g, uint8_t* o) { o[0] = o[1] = o[2] = g, o[3] = 0; })},
        {"ARGB", AR_PIXEL_FORMAT_ARGB,
         bytes(4, [](uint8_t g, uint8_t* o) { o[0] = 0, o[1] = o[2] = o[3] = g; })},
        {"2vuy", AR_PIXEL_FORMAT_2vuy, bytes(2, [](uint8_t g, uint8_t* o) { o[0] = 0, o[1] = g; })},
        {"yuvs", AR_PIXEL_FORMAT_yuvs, bytes(2, [](uint8_t g, uint8_t* o) { o[0] = g, o[1] = 255; })},
        {"RGB565", AR_PIXEL_FORMAT_RGB_565,
         bytes(2,
               [](uint8_t g, uint8_t* o) {
                   // Red and blue take g >> 3 and green takes g >> 2, so all three carry the same
                   // grey; for example 235 gives 29, 58, 29. The low byte is stored first.
                   const uint16_t v = uint16_t(((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3));
                   o[0] = uint8_t(v & 0xFF), o[1] = uint8_t(v >> 8);
               })},
        {"NV21", AR_PIXEL_FORMAT_NV21,
         bytes(
             1, [](uint8_t g, uint8_t* o) { o[0] = g; }, n / 2)},
    };
    // Every row must decode as id 45, so each format's grey has to come from the bytes that hold
    // it: the second byte for 2vuy, the first for yuvs. Alpha, chroma and filler bytes vary from
    // row to row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Detector d(320, 240);
        ASSERT_EQ(arSetPixelFormat(d.handle, c.format), 0);
        ASSERT_EQ(arDetectMarker(d.handle, c.data.data()), 0);
        ASSERT_EQ(arGetMarkerNum(d.handle), 1);
        EXPECT_EQ(arGetMarker(d.handle)[0].idMatrix, 45);
    }
}

// A marker printed in two colours whose luma lies on either side of the threshold only when the red
// and blue channels (and any alpha) are read from their own places: swapped, the print turns negative.
TEST(ArDetect, ColourFormatsWeighEachChannelFromItsOwnPlace) {
    cv::Mat grey = paper();
    markertest::place(grey, AR_MATRIX_CODE_3x3, 45, markertest::squareAt(160, 120, 50, 30));
    markertest::blur(grey, 0.8);
    const size_t n = grey.total();
    struct Rgb {
        unsigned r, g, b;
    };
    // Dark about 80, light about 130 as luma; with red and blue swapped, the other way round.
    auto colourOf = [](uint8_t g) {
        // Paper at 235 gives t ≈ 0.92, that is r 235, g 90, b 20, and a black cell gives r 0, g
        // 90, b 255. Red rises and blue falls with the grey.
        const double t = g / 255.0;
        return Rgb{unsigned(255 * t + 0.5), 90, unsigned(255 * (1 - t) + 0.5)};
    };
    using Put = void (*)(Rgb, uint8_t*);
    auto bytes = [&](int perPixel, Put put) {
        std::vector<uint8_t> out(n * perPixel, 0);
        for (size_t i = 0; i < n; ++i)
            put(colourOf(grey.data[i]), &out[i * perPixel]);
        return out;
    };
    struct Case {
        const char* what;
        int format;
        int perPixel;
        Put put;
    } cases[] = {
        {.what = "RGB",
         .format = AR_PIXEL_FORMAT_RGB,
         .perPixel = 3,
         .put = [](Rgb c, uint8_t* o) { o[0] = uint8_t(c.r), o[1] = uint8_t(c.g), o[2] = uint8_t(c.b); }},
        {.what = "BGR",
         .format = AR_PIXEL_FORMAT_BGR,
         .perPixel = 3,
         .put = [](Rgb c, uint8_t* o) { o[0] = uint8_t(c.b), o[1] = uint8_t(c.g), o[2] = uint8_t(c.r); }},
        {.what = "RGBA",
         .format = AR_PIXEL_FORMAT_RGBA,
         .perPixel = 4,
         .put =
             [](Rgb c, uint8_t* o) {
                 o[0] = uint8_t(c.r), o[1] = uint8_t(c.g), o[2] = uint8_t(c.b), o[3] = 255;
             }},
        {.what = "BGRA",
         .format = AR_PIXEL_FORMAT_BGRA,
         .perPixel = 4,
         .put =
             [](Rgb c, uint8_t* o) {
                 o[0] = uint8_t(c.b), o[1] = uint8_t(c.g), o[2] = uint8_t(c.r), o[3] = 255;
             }},
        {.what = "ABGR",
         .format = AR_PIXEL_FORMAT_ABGR,
         .perPixel = 4,
         .put =
             [](Rgb c, uint8_t* o) {
                 o[0] = 255, o[1] = uint8_t(c.b), o[2] = uint8_t(c.g), o[3] = uint8_t(c.r);
             }},
        {.what = "ARGB",
         .format = AR_PIXEL_FORMAT_ARGB,
         .perPixel = 4,
         .put =
             [](Rgb c, uint8_t* o) {
                 o[0] = 255, o[1] = uint8_t(c.r), o[2] = uint8_t(c.g), o[3] = uint8_t(c.b);
             }},
        {.what = "RGB565",
         .format = AR_PIXEL_FORMAT_RGB_565,
         .perPixel = 2,
         .put =
             [](Rgb c, uint8_t* o) {
                 // The 565 word is stored low byte first, with red in the top five bits, so
                 // green's six bits straddle both bytes.
                 o[0] = uint8_t((((c.g >> 2) << 5) | (c.b >> 3)) & 0xFF);
                 o[1] = uint8_t((((c.r >> 3) << 11) | ((c.g >> 2) << 5)) >> 8);
             }},
        {.what = "RGBA5551",
         .format = AR_PIXEL_FORMAT_RGBA_5551,
         .perPixel = 2,
         .put =
             [](Rgb c, uint8_t* o) {
                 // Five bits per colour, with the lowest bit as alpha set to 1.
                 const unsigned v = ((c.r >> 3) << 11) | ((c.g >> 3) << 6) | ((c.b >> 3) << 1) | 1;
                 o[0] = uint8_t(v & 0xFF), o[1] = uint8_t(v >> 8);
             }},
        {.what = "RGBA4444",
         .format = AR_PIXEL_FORMAT_RGBA_4444,
         .perPixel = 2,
         .put =
             [](Rgb c, uint8_t* o) {
                 // Four bits per channel, with alpha as 15 in the lowest nibble.
                 const unsigned v = ((c.r >> 4) << 12) | ((c.g >> 4) << 8) | ((c.b >> 4) << 4) | 15;
                 o[0] = uint8_t(v & 0xFF), o[1] = uint8_t(v >> 8);
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> data = bytes(c.perPixel, c.put);
        Detector d(320, 240);
        ASSERT_EQ(arSetPixelFormat(d.handle, c.format), 0);
        ASSERT_EQ(arDetectMarker(d.handle, data.data()), 0);
        ASSERT_EQ(arGetMarkerNum(d.handle), 1);
        EXPECT_EQ(arGetMarker(d.handle)[0].idMatrix, 45);
    }
}

TEST(ArDetect, DebugImageIsTheBinarisedFrameWhileDebugIsOn) {
    cv::Mat frame = paper();
    markertest::place(frame, AR_MATRIX_CODE_3x3, 3, markertest::squareAt(160, 120, 50, 0));
    markertest::blur(frame, 1.0);
    Detector d(320, 240);
    d.run(frame);
    // With debug off, the handle keeps no binarised image.
    EXPECT_EQ(d.handle->labelInfo.bwImage, nullptr);
    ASSERT_EQ(arSetDebugMode(d.handle, AR_DEBUG_ENABLE), 0);
    d.run(frame);
    ASSERT_NE(d.handle->labelInfo.bwImage, nullptr);
    cv::Mat expected;
    // THRESH_BINARY_INV sets 255 wherever the pixel is at or below 100, the default threshold, and
    // 0 elsewhere.
    cv::threshold(frame, expected, 100, 255, cv::THRESH_BINARY_INV);
    const cv::Mat bw(240, 320, CV_8UC1, d.handle->labelInfo.bwImage);
    EXPECT_EQ(cv::countNonZero(bw != expected), 0);
    ASSERT_EQ(arSetDebugMode(d.handle, AR_DEBUG_DISABLE), 0);
    // Turning debug off releases the image again.
    EXPECT_EQ(d.handle->labelInfo.bwImage, nullptr);
}

TEST(ArDetect, TemplateOnlyModesFindSquaresButReadNoIds) {
    cv::Mat frame = paper();
    markertest::place(frame, AR_MATRIX_CODE_3x3, 3, markertest::squareAt(160, 120, 50, 0));
    for (int mode : {AR_TEMPLATE_MATCHING_COLOR, AR_TEMPLATE_MATCHING_MONO, AR_MATRIX_CODE_DETECTION,
                     AR_TEMPLATE_MATCHING_MONO_AND_MATRIX}) {
        Detector d(320, 240);
        arSetPatternDetectionMode(d.handle, mode);
        const std::vector<ARMarkerInfo> found = d.run(frame);
        ASSERT_EQ(found.size(), 1u);
        // Only modes from AR_MATRIX_CODE_DETECTION upward read matrix ids. The template modes
        // still find the square but report idMatrix -1.
        EXPECT_EQ(found[0].idMatrix, mode >= AR_MATRIX_CODE_DETECTION ? 3 : -1) << "mode " << mode;
    }
}

} // namespace

namespace {

TEST(ArDetect, AutomaticThresholdsMatchTheirDefinitions) {
    // Smooth random light with a few dark blobs: no ties at the median, a two-humped histogram.
    cv::Mat frame(120, 160, CV_8UC1);
    // The fixed seed 7 gives the same frame every run. Blurring and then stretching to 0..255
    // gives smooth light over the full range.
    cv::RNG rng(7);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    markertest::blur(frame, 3.0);
    cv::normalize(frame, frame, 0, 255, cv::NORM_MINMAX);

    Detector d(160, 120);
    arSetDebugMode(d.handle, AR_DEBUG_ENABLE);
    int t = -1;

    arSetLabelingThreshMode(d.handle, AR_LABELING_THRESH_MODE_AUTO_MEDIAN);
    d.run(frame);
    arGetLabelingThresh(d.handle, &t);
    std::vector<uint8_t> sorted(frame.datastart, frame.dataend);
    std::sort(sorted.begin(), sorted.end());
    // The median is taken as the lower middle element: for 160 x 120 = 19200 pixels that is index
    // 9599.
    EXPECT_EQ(t, sorted[(sorted.size() - 1) / 2]);

    arSetLabelingThreshMode(d.handle, AR_LABELING_THRESH_MODE_AUTO_OTSU);
    d.run(frame);
    arGetLabelingThresh(d.handle, &t);
    cv::Mat unused;
    const double otsu = cv::threshold(frame, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // Otsu must lie within one grey level of OpenCV's, and the debug image must then equal the
    // frame thresholded at the value the detector chose.
    EXPECT_NEAR(t, otsu, 1.0);
    cv::Mat expected;
    cv::threshold(frame, expected, t, 255, cv::THRESH_BINARY_INV);
    EXPECT_EQ(cv::countNonZero(cv::Mat(120, 160, CV_8UC1, d.handle->labelInfo.bwImage) != expected), 0);

    // Adaptive: dark at or below the mean of the 9 x 9 box (only the pixels inside the frame) minus 7.
    arSetLabelingThreshMode(d.handle, AR_LABELING_THRESH_MODE_AUTO_ADAPTIVE);
    d.run(frame);
    cv::Mat sums, counts;
    // Unnormalised box sums with a zero border, divided by a box of ones summed the same way, give
    // the mean over in-frame pixels only. At a corner that is 5 x 5 = 25 pixels rather than 81.
    cv::boxFilter(frame, sums, CV_32F, cv::Size(9, 9), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::boxFilter(cv::Mat::ones(frame.size(), CV_32F), counts, CV_32F, cv::Size(9, 9), cv::Point(-1, -1),
                  false, cv::BORDER_CONSTANT);
    int wrong = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const double mean = sums.at<float>(y, x) / counts.at<float>(y, x);
            const bool dark = frame.at<uint8_t>(y, x) <= mean - 7;
            // Counts the pixels where the detector's marking at 255 disagrees with the definition.
            wrong += dark != (d.handle->labelInfo.bwImage[y * 160 + x] == 255);
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
