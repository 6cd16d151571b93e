#include "ContourFinder.h"
#include "gl_test_context.h"
#include "koTUIO.h"
#include "ofUtils.h"
#include "osc_wire.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Synthetic thresholded images go through a GL_R8 texture and the finder's own read-back.
class Finder : public quiltest::GlTest {
protected:
    int run(const cv::Mat& image) {
        texture.loadData(image.data, image.cols, image.rows, GL_RED);
        return finder.update(texture);
    }
    static cv::Mat black(int w = 640, int h = 480) { return cv::Mat::zeros(h, w, CV_8UC1); }
    // A filled rectangle of w x h pixels at (x, y); its contour through the pixel centres has area
    // (w-1)(h-1).
    static void box(cv::Mat& m, int x, int y, int w, int h, int value = 255) {
        cv::rectangle(m, cv::Rect(x, y, w, h), cv::Scalar(value), cv::FILLED);
    }

    ofTexture texture;
    ContourFinder finder;
};

TEST_F(Finder, AreaLimitsAreStrict) {
    struct Case {
        int w, h;
        bool found;
        int minSize = 5;
    };
    // Min Size 5 and Max Size 50: areas 25 and 2500 are out, 26 and 2499 in.
    const Case cases[] = {{6, 6, false},
                          {3, 14, true},
                          {22, 120, true},
                          {51, 51, false},
                          {1, 40, false},
                          // A negative minimum is no lower limit, not 90,000 once squared.
                          {.w = 3, .h = 3, .found = true, .minSize = -300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << ", Min Size " << c.minSize);
        finder.minSize = c.minSize;
        cv::Mat m = black();
        box(m, 100, 100, c.w, c.h);
        EXPECT_EQ(run(m), c.found ? 1 : 0);
        EXPECT_EQ(finder.blobs.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(finder.blobs[0].area, static_cast<float>((c.w - 1) * (c.h - 1)));
        }
    }
}

TEST_F(Finder, OnePixelLineHasNoAreaEvenWithoutLimits) {
    finder.minSize = 0;
    finder.maxSize = 300;
    cv::Mat m = black();
    cv::line(m, cv::Point(10, 10), cv::Point(200, 10), cv::Scalar(255));
    cv::line(m, cv::Point(10, 100), cv::Point(300, 250), cv::Scalar(255));
    EXPECT_EQ(run(m), 0);
}

TEST_F(Finder, MeasuresOfARegionAndRecordDefaults) {
    cv::Mat m = black();
    box(m, 200, 100, 21, 11, 1); // any non-zero value is foreground
    const float before = static_cast<float>(ofGetElapsedTimeMillis());
    ASSERT_EQ(run(m), 1);
    const koBlob& b = finder.blobs[0];
    EXPECT_EQ(b.area, 200.0f);
    EXPECT_EQ(b.perimeter, 60.0f);
    EXPECT_EQ(b.boundingRect, ofRectangle(200, 100, 21, 11));
    EXPECT_FLOAT_EQ(b.centroid.x, 210);
    EXPECT_FLOAT_EQ(b.centroid.y, 105);
    EXPECT_FLOAT_EQ(b.rotatedRect.x, 210);
    EXPECT_FLOAT_EQ(b.rotatedRect.y, 105);
    EXPECT_FLOAT_EQ(std::max(b.rotatedRect.width, b.rotatedRect.height), 20);
    EXPECT_FLOAT_EQ(std::min(b.rotatedRect.width, b.rotatedRect.height), 10);
    EXPECT_EQ(b.numPoints, 4);
    EXPECT_EQ(b.points.size(), 4u);
    EXPECT_EQ(b.id, -1);
    EXPECT_EQ(b.classId, 0);
    EXPECT_EQ(b.color, 0xFFFFFF);
    EXPECT_EQ(b.speed, 0);
    EXPECT_FALSE(b.isHole);
    EXPECT_GE(b.timestampMs, before);
}

TEST_F(Finder, RingGivesItsInnerBorderOnlyWithHole) {
    cv::Mat m = black();
    box(m, 100, 100, 40, 40);
    box(m, 110, 110, 20, 20, 0);
    EXPECT_EQ(run(m), 1);
    EXPECT_EQ(finder.blobs[0].area, 39.0f * 39.0f);

    finder.findHoles = true;
    ASSERT_EQ(run(m), 2);
    for (const koBlob& b : finder.blobs) {
        EXPECT_GT(b.area, 25);
        EXPECT_LT(b.area, 2500);
        EXPECT_FALSE(b.isHole);
        EXPECT_NEAR(b.centroid.x, 119.5f, 0.01f);
    }
    // The outer border alone falls outside a tighter maximum: only the inner one is left.
    finder.maxSize = 30;
    ASSERT_EQ(run(m), 1);
    EXPECT_LT(finder.blobs[0].area, 900);
}

TEST_F(Finder, LongContourKeepsOnly1024PointsButIsMeasuredWhole) {
    finder.maxSize = 300;
    cv::Mat m = black();
    box(m, 20, 200, 600, 20);
    for (int x = 20; x < 620; x += 2) { // teeth above and below: ~4 contour points per tooth and side
        box(m, x, 195, 1, 5);
        box(m, x, 220, 1, 5);
    }
    ASSERT_EQ(run(m), 1);
    ASSERT_EQ(finder.contours.size(), 1u);
    const std::vector<cv::Point>& contour = finder.contours[0];
    ASSERT_GT(contour.size(), 1024u);
    const koBlob& b = finder.blobs[0];
    EXPECT_EQ(b.numPoints, 1024);
    EXPECT_EQ(b.points.size(), 1024u);
    EXPECT_EQ(b.points[1023].x, static_cast<float>(contour[1023].x));
    EXPECT_EQ(b.area, static_cast<float>(cv::contourArea(contour)));
    EXPECT_EQ(b.perimeter, static_cast<float>(cv::arcLength(contour, true)));
    EXPECT_EQ(b.boundingRect, ofRectangle(20, 195, 600, 30));
    const cv::Moments mo = cv::moments(contour);
    EXPECT_EQ(b.centroid.x, static_cast<float>(mo.m10 / mo.m00));
}

TEST_F(Finder, AllBlackClearsTheLastRecords) {
    cv::Mat m = black();
    box(m, 10, 10, 10, 10);
    box(m, 100, 10, 10, 10);
    EXPECT_EQ(run(m), 2);
    EXPECT_EQ(run(black()), 0);
    EXPECT_TRUE(finder.blobs.empty());
}

TEST_F(Finder, BufferFollowsTheTextureSize) {
    // Sizes whose rows are not a multiple of 4 bytes check the pack alignment; a too-small buffer would
    // be overrun by the read-back (the sanitizer build catches that).
    const cv::Size sizes[] = {{640, 480}, {640, 480}, {333, 201}, {1280, 720}, {17, 13}, {640, 480}};
    int round = 0;
    for (const cv::Size& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height);
        cv::Mat m = black(s.width, s.height);
        const int x = s.width - 9 - round, y = s.height - 8;
        box(m, x, y, 7, 7);
        ASSERT_EQ(run(m), 1);
        EXPECT_FLOAT_EQ(finder.blobs[0].centroid.x, x + 3.0f);
        EXPECT_FLOAT_EQ(finder.blobs[0].centroid.y, y + 3.0f);
        ++round;
    }
}

// Corners of a w x h box around (cx, cy) turned by deg degrees (clockwise on screen, y down).
std::vector<cv::Point2f> turnedBox(float cx, float cy, float w, float h, double deg) {
    const double t = deg * std::numbers::pi / 180.0;
    std::vector<cv::Point2f> corners;
    for (const auto& [u, v] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
        const double x = u * w / 2.0, y = v * h / 2.0;
        corners.emplace_back(static_cast<float>(cx + x * std::cos(t) - y * std::sin(t)),
                             static_cast<float>(cy + x * std::sin(t) + y * std::cos(t)));
    }
    return corners;
}

// Whether two boxes have the same four corners, in any order.
bool sameCorners(const cv::RotatedRect& a, const cv::RotatedRect& b, float tolerance) {
    cv::Point2f pa[4], pb[4];
    a.points(pa);
    b.points(pb);
    for (const cv::Point2f& p : pa) {
        if (std::none_of(pb, pb + 4, [&](const cv::Point2f& q) { return cv::norm(p - q) < tolerance; }))
            return false;
    }
    return true;
}

TEST(RotatedBox, AnglesAndSidesFollowTheOlderOpenCVForm) {
    struct Case {
        float w, h;
        double turned;       // degrees
        float width, height; // as recorded
        float angle;         // degrees, in [-90, 0)
    };
    const Case cases[] = {
        {20, 10, 0, 10, 20, -90}, // upright: minAreaRect now says (10, 20) at 90
        {10, 20, 0, 20, 10, -90},        {40, 19.2f, 10, 19.2f, 40, -80},  {40, 19.2f, 45, 19.2f, 40, -45},
        {40, 19.2f, 80, 19.2f, 40, -10}, {40, 19.2f, -10, 40, 19.2f, -10}, {40, 19.2f, 100, 40, 19.2f, -80},
        {30, 30, 30, 30, 30, -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " turned " << c.turned);
        const cv::RotatedRect now = cv::minAreaRect(turnedBox(100, 80, c.w, c.h, c.turned));
        const cv::RotatedRect box = rotatedRectBefore451(now);
        EXPECT_NEAR(box.size.width, c.width, 1e-3);
        EXPECT_NEAR(box.size.height, c.height, 1e-3);
        EXPECT_NEAR(box.angle, c.angle, 1e-3);
        EXPECT_GE(box.angle, -90.0f);
        EXPECT_LT(box.angle, 0.0f);
        EXPECT_EQ(box.center, now.center);
        // The same box, only written differently: both give the same four corners.
        EXPECT_TRUE(sameCorners(box, now, 1e-3f));
        EXPECT_TRUE(sameCorners(
            box, cv::RotatedRect(cv::Point2f(100, 80), cv::Size2f(c.w, c.h), static_cast<float>(c.turned)),
            2e-3f));
    }
}

// Rotated regions through the finder to the wire: the record and the TUIO "set" carry the older form.
TEST_F(Finder, RotatedRegionsReachTheWireInTheOlderForm) {
    oscwire::UdpReceiver rx;
    koTUIO tuio;
    tuio.setup("127.0.0.1", rx.port());
    tuio.setSize(640, 480);
    struct Case {
        float w, h;
        double turned;
        float width, height, degrees; // expected record, before dividing by the image size
        float tolerance;              // pixels; a drawn box's contour is only near the ideal one
    };
    const Case cases[] = {
        {21, 11, 0, 10, 20, -90, 1e-4f}, // pixel centres span 20 x 10
        {11, 21, 0, 20, 10, -90, 1e-4f},
        {60, 20, 30, 20, 60, -60, 1.5f},
        {60, 20, -30, 60, 20, -30, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " turned " << c.turned);
        cv::Mat m = black();
        std::vector<cv::Point> corners;
        if (c.turned == 0) {
            box(m, 300, 200, static_cast<int>(c.w), static_cast<int>(c.h));
        } else {
            for (const cv::Point2f& p : turnedBox(320, 240, c.w, c.h, c.turned))
                corners.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
            cv::fillConvexPoly(m, corners, cv::Scalar(255));
        }
        ASSERT_EQ(run(m), 1);
        const koBlob& b = finder.blobs[0];
        EXPECT_NEAR(b.rotatedRect.width, c.width, c.tolerance);
        EXPECT_NEAR(b.rotatedRect.height, c.height, c.tolerance);
        EXPECT_NEAR(b.angle, ofDegToRad(c.degrees), c.tolerance * 0.05f);

        koBlob sent = b;
        sent.id = 201;
        tuio.sendBlobs({{201, sent}});
        auto datagram = rx.receive();
        ASSERT_TRUE(datagram.has_value());
        oscwire::Bundle bundle;
        ASSERT_TRUE(oscwire::decodeBundle(*datagram, bundle));
        ASSERT_EQ(bundle.messages.size(), 3u);
        const auto& args = bundle.messages[1].args; // after "alive"
        ASSERT_EQ(args.size(), 13u);
        // The record's angle in [-π/2, 0) goes out in TUIO's range, one turn up: [3π/2, 2π).
        EXPECT_LT(b.angle, 0.0f);
        EXPECT_GE(b.angle, static_cast<float>(-std::numbers::pi / 2));
        EXPECT_FLOAT_EQ(args[4].f, static_cast<float>(b.angle + 2 * std::numbers::pi)); // a
        EXPECT_EQ(args[5].f, b.rotatedRect.width / 640.0f);                             // w
        EXPECT_EQ(args[6].f, b.rotatedRect.height / 480.0f);                            // h
        EXPECT_GE(args[4].f, static_cast<float>(3 * std::numbers::pi / 2));
        EXPECT_LT(args[4].f, 2 * std::numbers::pi);
    }
}

TEST_F(Finder, AreaLimitsSquareWithoutOverflow) {
    // A side above 46,340 squared in an int overflows (to a negative minimum or maximum).
    cv::Mat m = black();
    box(m, 100, 100, 40, 40);
    finder.minSize = 0;
    finder.maxSize = 50000;
    EXPECT_EQ(run(m), 1);
    finder.minSize = 46341;
    finder.maxSize = 65536;
    EXPECT_EQ(run(m), 0);
}

TEST(FinderParameters, GroupAndDefaults) {
    ContourFinder f;
    EXPECT_EQ(f.getParameterGroup().getName(), "Contour Finder");
    ASSERT_EQ(f.getParameterGroup().size(), 3u);
    EXPECT_EQ(f.getParameterGroup().get(0).getName(), "Min Size");
    EXPECT_EQ(f.getParameterGroup().get(1).getName(), "Max Size");
    EXPECT_EQ(f.getParameterGroup().get(2).getName(), "Hole");
    EXPECT_EQ(f.minSize.get(), 5);
    EXPECT_EQ(f.maxSize.get(), 50);
    EXPECT_EQ(f.maxSize.getMax(), 300);
    EXPECT_FALSE(f.findHoles.get());
}

} // namespace
