// Many small blobs end to end: 45 dots of radius 5 jittering in place on a 640 x 480 video. Once the
// background has been learnt from the empty scene, every dot keeps one id while it stays in view, at
// the update rate the machine gives and at a slow one.
#include "app_fixture.h"
#include "osc_wire.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace {

constexpr double videoFps = 30.0;
constexpr int dotFrames = 40;

struct Dot {
    double x, y;
};

// Writes `lead` frames of the empty scene, then the dots; returns each frame's dot centres.
std::vector<std::vector<Dot>> writeDots(const std::string& path, int lead) {
    std::vector<std::vector<Dot>> truth;
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), videoFps,
                           cv::Size(640, 480), true);
    if (!writer.isOpened()) return truth;
    cv::RNG rng(4545);
    cv::Mat canvas(480, 640, CV_32F), grey, bgr;
    for (int f = 0; f < lead + dotFrames; ++f) {
        canvas.setTo(cv::Scalar(20));
        std::vector<Dot> dots;
        for (int k = 0; k < 45 && f >= lead; ++k) {
            const Dot d{40 + 70.0 * (k % 9) + rng.uniform(-1.5, 1.5),
                        40 + 100.0 * (k / 9) + rng.uniform(-1.5, 1.5)};
            dots.push_back(d);
            // Anti-aliased disc of radius 5.
            for (int y = int(d.y) - 7; y <= int(d.y) + 7; ++y)
                for (int x = int(d.x) - 7; x <= int(d.x) + 7; ++x) {
                    const double cover = std::clamp(5.5 - std::hypot(x - d.x, y - d.y), 0.0, 1.0);
                    float& p = canvas.at<float>(y, x);
                    p = float(p * (1 - cover) + 230 * cover);
                }
        }
        truth.push_back(std::move(dots));
        canvas.convertTo(grey, CV_8U);
        cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
        writer.write(bgr);
    }
    return truth;
}

class ManyDots : public apptest::AppTest, public ::testing::WithParamInterface<int> {};

TEST_P(ManyDots, EveryDotKeepsOneIdWhileInView) {
    const int pauseMs = GetParam(); // between updates, for a low frame rate
    oscwire::UdpReceiver tuio;      // takes the bundles, on a port of its own
    constexpr int lead = 30;
    const auto truth = writeDots(data.file("dots.avi"), lead);
    ASSERT_EQ(truth.size(), size_t(lead + dotFrames)) << "cannot write the video";
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                  "</Port></TUIO>\n"
                  "<Blob_Tracker><position_smooth>0</position_smooth></Blob_Tracker>\n"
                  "<Tester><video_path>" +
                  data.file("dots.avi") + "</video_path></Tester>\n");
    ofxQuilApp& a = startApp();
    ASSERT_TRUE(frameWithInput()); // the video opens off the frame loop

    // The player is paused and stepped one frame per update, so a slow machine sees the same frames,
    // only later. The capture window is held open for the first 20 updates, which stay in the empty
    // scene; then five more empty frames, and the dots.
    constexpr int kCaptured = 20;
    std::map<int, int> idOfDot; // dot -> the id it was first matched to
    int judged = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    for (int update = 0;; ++update) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << judged << " frames judged so far";
        if (update > 0) {
            const int next = a.test_video.getCurrentFrame() + 1;
            ASSERT_TRUE(showVideoFrame(a, update < kCaptured    ? next % lead
                                          : update == kCaptured ? lead - 5
                                                                : next));
        }
        holdCaptureWindow(a, update < kCaptured);
        a.update();
        const int frame = a.test_video.getCurrentFrame();
        // The first dot frame makes the new tracks; judged from the next one on.
        if (frame > lead) {
            ++judged;
            const auto& tracked = a.blob_tracker.getBlobs();
            EXPECT_EQ(tracked.size(), 45u) << "video frame " << frame;
            for (size_t k = 0; k < truth[size_t(frame)].size(); ++k) {
                const Dot& d = truth[size_t(frame)][k];
                int nearest = -1;
                double best = 1e9;
                for (const auto& [id, b] : tracked) {
                    const double dist = std::hypot(b.centroid.x - d.x, b.centroid.y - d.y);
                    if (dist < best) best = dist, nearest = id;
                }
                ASSERT_LT(best, 2.0) << "dot " << k << " of video frame " << frame << " not tracked";
                const auto [it, fresh] = idOfDot.try_emplace(int(k), nearest);
                EXPECT_EQ(it->second, nearest) << "dot " << k << " changed its id at video frame " << frame;
            }
        }
        a.draw();
        ofEvents().notifyDraw();
        if (frame >= lead + dotFrames - 1) break;
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    EXPECT_EQ(judged, dotFrames - 1) << "a dot frame was skipped";
    EXPECT_EQ(idOfDot.size(), 45u);
    EXPECT_EQ(a.blob_tracker.nextId, 200 + 45) << "no id was handed out twice";
}

INSTANTIATE_TEST_SUITE_P(Pace, ManyDots, ::testing::Values(0, 200),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == 0 ? std::string("AsFastAsItRuns") : "FourFramesASecond";
                         });

} // namespace
