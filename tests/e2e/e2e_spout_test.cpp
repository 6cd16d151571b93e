// End to end between processes: texture_sender publishes the sample video, the application (here, on
// the headless GL context) takes it as its input, texture_grabber reads the application's RESULT.
// A sender named like one of the application's own outputs is never taken as input.
#include "app_fixture.h"
#include "osc_wire.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <filesystem>
#include <thread>

namespace {

class EndToEndSpout : public apptest::AppTest {
protected:
    void TearDown() override {
        closeApp();
        processes.clear();
        apptest::AppTest::TearDown();
    }
    quiltest::ProcessGuard& start(const std::vector<std::string>& argv, const std::string& name) {
        processes.push_back(std::make_unique<quiltest::ProcessGuard>(argv, files.file(name + ".out"),
                                                                     files.file(name + ".err")));
        return *processes.back();
    }
    bool waitForOutput(const std::string& name, const std::string& needle, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (apptest::readFile(files.file(name + ".out")).find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    quiltest::TempDir files;
    std::vector<std::unique_ptr<quiltest::ProcessGuard>> processes;
};

} // namespace

TEST_F(EndToEndSpout, ASharedVideoIsTheInputAndRESULTIsPublished) {
    oscwire::UdpReceiver tuio;
    auto& sender =
        start({QUIL_TEXTURE_SENDER, "--name", "e2e camera", "--video", QUIL_SAMPLE_VIDEO_BUSY}, "sender");
    ASSERT_TRUE(sender.started());
    ASSERT_TRUE(waitForOutput("sender", "ready", std::chrono::seconds(60)));
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                  "</Port></TUIO>\n"
                  "<Spout><Receiver><name>e2e "
                  "camera</name></Receiver><Sender><RESULT>true</RESULT></Sender></Spout>\n");
    ofxQuilApp& a = startApp();
    // Out of reach: inside the start-up capture window every RESULT is black, and when this test
    // reaches it depends on how loaded the machine is.
    a.bg_learn_start_ms = std::numeric_limits<int32_t>::max();
    const std::string shots = files.file("shots");
    auto& grabber = start(
        {QUIL_TEXTURE_GRABBER, "--name", "RESULT", "--count", "40", "--out", shots, "--timeout-ms", "150000"},
        "grabber");
    ASSERT_TRUE(grabber.started());

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (grabber.running() && std::chrono::steady_clock::now() < end)
        frame();
    ASSERT_EQ(grabber.waitExit(std::chrono::seconds(1)), std::optional<int>(0))
        << apptest::readFile(files.file("grabber.err"));

    EXPECT_EQ(a.receiver_name.get(), "e2e camera");
    EXPECT_TRUE(a.spout_receiver->connected);
    EXPECT_FALSE(a.test_video.isLoaded()) << "the chain ran on the test video, not on the shared input";

    // The first pass takes its own input as the background, so the blobs show once they moved on.
    double lastWhite = 0;
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", i);
        cv::Mat img = cv::imread(shots + name, cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(img.empty()) << name;
        EXPECT_EQ(img.cols, 640);
        EXPECT_EQ(img.rows, 480);
        // A thresholded image: black and white only, white where the few blobs are.
        const double total = double(img.total());
        const double white = cv::countNonZero(img > 200) / total;
        const double black = cv::countNonZero(img < 55) / total;
        EXPECT_GT(white + black, 0.999) << name;
        EXPECT_LT(white, 0.15) << name;
        if (i >= 30) lastWhite = std::max(lastWhite, white);
    }
    EXPECT_GT(lastWhite, 0.002) << "no blob in the last RESULT frames";

    int sets = 0;
    while (auto d = tuio.receive(std::chrono::milliseconds(200))) {
        oscwire::Bundle b;
        ASSERT_TRUE(oscwire::decodeBundle(*d, b));
        for (auto& m : b.messages)
            sets += m.args.size() > 1 && m.args[0].s == "set";
    }
    EXPECT_GT(sets, 0) << "no blob of the shared input reached TUIO";
}

TEST_F(EndToEndSpout, ASenderNamedLikeAnOwnOutputIsNotTakenAsInput) {
    oscwire::UdpReceiver tuio;
    auto& sender = start({QUIL_TEXTURE_SENDER, "--name", "RESULT", "--pattern"}, "sender");
    ASSERT_TRUE(sender.started());
    ASSERT_TRUE(waitForOutput("sender", "ready", std::chrono::seconds(60)));
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                  "</Port></TUIO>\n<Spout><Receiver><name>RESULT</name></Receiver></Spout>\n");
    ofxQuilApp& a = startApp();

    testing::internal::CaptureStdout();
    int updates = 0;
    // Past the first once-a-second poll, which connects the receiver.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!(a.spout_receiver && a.spout_receiver->connected && updates > 30) &&
           std::chrono::steady_clock::now() < end) {
        frame();
        ++updates;
    }
    for (int i = 0; i < 10; ++i, ++updates)
        frame();
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(a.spout_receiver->connected) << "the receiver never connected to the sender";
    EXPECT_EQ(a.spout_receiver->get_name(), "RESULT");
    EXPECT_TRUE(a.spout_receiver->texture.isAllocated());
    size_t lines = 0;
    for (size_t p = out.find("tex.isAllocated() == false\n"); p != std::string::npos;
         p = out.find("tex.isAllocated() == false\n", p + 1))
        ++lines;
    EXPECT_EQ(lines, size_t(updates)) << "an update took its own output name as input";
    EXPECT_FALSE(a.filters.rawTexture.isAllocated());
    EXPECT_TRUE(tuio.quiet());
}
