// A settled frame allocates nothing in the detector itself, however many markers it holds: what is left
// happens inside OpenCV's calls, per frame in findContours and remap, and one matrix a square that
// getPerspectiveTransform returns. The markers are small enough for approxPolyDP to work in its own
// inline buffers (borders up to 136 points); bigger ones add that call's two work buffers a square.
#include "AR/ar.h"
#include "allocation_count.h"
#include "detector_fixture.h"
#include "marker_scene.h"

#include <gtest/gtest.h>

namespace {

// The first `count` of 50 markers, 28 pixels wide and variously turned, on a 10 x 5 grid.
cv::Mat smallMarkers(int count) {
    cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(225));
    for (int k = 0; k < count; ++k)
        markertest::place(frame, AR_MATRIX_CODE_3x3, k,
                          markertest::squareAt(32 + 64 * float(k % 10), 48 + 96 * float(k / 10), 14,
                                               float(k * 17 % 40) - 20),
                          128, 24);
    markertest::blur(frame, 0.8);
    markertest::noise(frame, 4);
    return frame;
}

// The detector of 640 x 480 frames, with what one detection allocates.
class SettledDetector : public artest::Detector {
public:
    SettledDetector() : Detector(640, 480) {}

    // Allocations of one detection on this thread.
    int64_t allocations(const cv::Mat& frame) {
        int result = -1;
        const int64_t n = allocation_count::during([&] { result = arDetectMarker(handle, frame.data); });
        EXPECT_EQ(result, 0);
        return n;
    }
    int foundIds() {
        int found = 0;
        for (int k = 0; k < arGetMarkerNum(handle); ++k)
            found += arGetMarker(handle)[k].idMatrix >= 0;
        return found;
    }
};

TEST(ArSettledFrame, AllocatesTheSameWithTenAndFiftyMarkersBeyondOneMatrixASquare) {
    if (!allocation_count::kCounting) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    const cv::Mat none = smallMarkers(0), ten = smallMarkers(10), fifty = smallMarkers(50);
    SettledDetector d;
    for (int k = 0; k < 3; ++k) // every buffer reaches the size the biggest frame needs
        for (const cv::Mat* f : {&none, &ten, &fifty})
            d.allocations(*f);
    const cv::Point2f unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const cv::Point2f quad[4] = {{10, 10}, {40, 12}, {38, 41}, {9, 39}};
    const int64_t perSquare =
        allocation_count::during([&] { (void)cv::getPerspectiveTransform(unit, quad); });
    // remap's two block buffers, on a frame with squares to read.
    constexpr int64_t kRemap = 2;

    // From the most markers down, so that findContours never has more borders than the frame before.
    const int64_t withFifty = d.allocations(fifty);
    ASSERT_EQ(d.foundIds(), 50);
    const int64_t afterFifty = d.allocations(ten);
    const int64_t withTen = d.allocations(ten);
    ASSERT_EQ(d.foundIds(), 10);
    const int64_t base = d.allocations(none);
    EXPECT_EQ(withFifty - 50 * perSquare, withTen - 10 * perSquare)
        << "with ten markers " << withTen << ", with fifty " << withFifty << ", " << perSquare
        << " a homography";
    EXPECT_LE(withTen - 10 * perSquare, base + kRemap) << "with no markers " << base;
    // The cell buffers are views of ones made for the most squares: fewer squares reallocate nothing.
    EXPECT_EQ(afterFifty, withTen) << "ten markers after fifty";
}

} // namespace
