// A settled stream of frames allocates nothing in the finder, the tracker and the TUIO sender: records,
// point lists, messages and the bundle are reused. OpenCV's own allocations inside findContours are
// measured on their own and allowed.
#include "BlobTracker.h"
#include "ContourFinder.h"
#include "allocation_count.h"
#include "koTUIO.h"
#include "osc_wire.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

TEST(SettledFrame, FinderTrackerAndSenderAllocateNothing) {
    if (!allocation_count::kCounting) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    // 45 small regions, jittering by a pixel from frame to frame, with contours of varied lengths.
    cv::Mat frames[3];
    for (int f = 0; f < 3; ++f) {
        frames[f] = cv::Mat::zeros(480, 640, CV_8UC1);
        for (int k = 0; k < 45; ++k)
            cv::circle(frames[f], cv::Point(40 + 70 * (k % 9) + f % 2, 40 + 100 * (k / 9) + f / 2), 5 + k % 4,
                       cv::Scalar(255), cv::FILLED);
    }
    oscwire::UdpReceiver rx;
    ContourFinder finder;
    BlobTracker tracker;
    koTUIO tuio;
    tuio.setup("127.0.0.1", rx.port());
    tuio.setSize(640, 480);

    uint64_t nowMs = 1000;
    auto step = [&](int f, long& findAllocs, long& trackAllocs, long& sendAllocs) {
        cv::Mat image = frames[f % 3].clone();
        findAllocs = allocation_count::during([&] { finder.find(image); });
        nowMs += 33;
        trackAllocs = allocation_count::during([&] { tracker.track(finder.blobs, nowMs); });
        sendAllocs = allocation_count::during([&] {
            tuio.beginFrame();
            tuio.sendBlobs(tracker.getBlobs());
        });
    };
    long find = 0, track = 0, send = 0;
    for (int f = 0; f < 12; ++f) // settles every buffer's capacity
        step(f, find, track, send);
    ASSERT_EQ(finder.blobs.size(), 45u);

    for (int f = 12; f < 24; ++f) {
        SCOPED_TRACE(f);
        // What OpenCV allocates for the finder's own calls on the same image, into the same reused
        // containers: the contours, then each contour's measures.
        cv::Mat image = frames[f % 3].clone();
        const long opencv = allocation_count::during([&] {
            cv::findContours(image, finder.contours, finder.hierarchy, cv::RETR_EXTERNAL,
                             cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
            for (const std::vector<cv::Point>& c : finder.contours) {
                (void)cv::minAreaRect(c);
                (void)cv::contourArea(c, false);
                (void)cv::boundingRect(c);
                (void)cv::arcLength(c, true);
                (void)cv::moments(c);
            }
        });
        step(f, find, track, send);
        EXPECT_EQ(find, opencv) << "the finder's own allocations on top of OpenCV's " << opencv;
        EXPECT_EQ(track, 0);
        EXPECT_EQ(send, 0);
        ASSERT_EQ(tracker.getBlobs().size(), 45u);
        EXPECT_EQ(tracker.nextId, 245);
    }
    int datagrams = 0;
    while (rx.receive(std::chrono::milliseconds(200)))
        ++datagrams;
    EXPECT_EQ(datagrams, 24);
}

} // namespace
