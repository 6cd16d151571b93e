#include "ContourFinder.h"
#include "gl_test_context.h"
#include "ofUtils.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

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
    };
    // Min Size 5 and Max Size 50: areas 25 and 2500 are out, 26 and 2499 in.
    const Case cases[] = {{6, 6, false}, {3, 14, true}, {22, 120, true}, {51, 51, false}, {1, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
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
