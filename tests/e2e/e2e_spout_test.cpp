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
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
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

// A foreign sender named like one of our outputs is useless as input: the receiver does not even connect
// to it (it would stay there, and a camera started later would never be taken), and a saved name of
// an output counts as the empty name.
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
    bool connected = false;
    // Past a few of the once-a-second polls.
    const float since = ofGetElapsedTimef();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!(ofGetElapsedTimef() - since > 3.5f && updates > 30) && std::chrono::steady_clock::now() < end) {
        frame();
        ++updates;
        connected = connected || a.spout_receiver->connected;
    }
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(connected) << "the receiver connected to a sender named like an own output";
    EXPECT_EQ(a.spout_receiver->get_name(), "");
    EXPECT_EQ(a.receiver_name.get(), "");
    size_t lines = 0;
    for (size_t p = out.find("tex.isAllocated() == false\n"); p != std::string::npos;
         p = out.find("tex.isAllocated() == false\n", p + 1))
        ++lines;
    // Said once, at the first update: an input that came and went would have been said again.
    EXPECT_EQ(lines, 1u) << "an update took its own output name as input, in " << updates << " updates";
    EXPECT_FALSE(a.filters.rawTexture.isAllocated());
    EXPECT_TRUE(tuio.quiet());
}

// Our own outputs, published while the test video runs, are never connected to: with "name" empty or
// naming one of them, the receiver takes the camera started later, Space passes over the outputs, and
// "name" never holds an output's name.
TEST_F(EndToEndSpout, TheReceiverTakesALaterForeignSenderAndNeverAnOwnOutput) {
    const std::vector<std::string> own{"RAW", "RESULT", "BG", "FG", "HIGHPASS", "AMPLIFY"};
    struct Case {
        const char* what;
        std::vector<std::string> outputs; // switched on in the settings
        std::string savedName;
    } cases[] = {
        {.what = "outputs off", .outputs = {}, .savedName = ""},
        {.what = "RESULT on", .outputs = {"RESULT"}, .savedName = ""},
        {.what = "all on, an output's name saved", .outputs = own, .savedName = "RESULT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oscwire::UdpReceiver tuio;
        std::string switches;
        for (const std::string& o : c.outputs)
            switches += "<" + o + ">true</" + o + ">";
        writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                      "</Port></TUIO>\n<Spout><Receiver><name>" + c.savedName + "</name></Receiver><Sender>" +
                      switches +
                      "</Sender></Spout>\n<Tester><video_path>" QUIL_SAMPLE_VIDEO "</video_path></Tester>\n");
        ofxQuilApp& a = startApp();
        bool ownName = false;
        auto framesUntil = [&](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            testing::internal::CaptureStdout();
            while (!done() && std::chrono::steady_clock::now() < end) {
                frame();
                for (const std::string& o : own)
                    ownName = ownName || a.receiver_name.get() == o || a.spout_receiver->get_name() == o;
            }
            testing::internal::GetCapturedStdout();
            return done();
        };
        // Polls past the moment our outputs are listed, while no other sender exists.
        const float since = ofGetElapsedTimef();
        ASSERT_TRUE(framesUntil([&] {
            return ofGetElapsedTimef() - since > 2.5f &&
                   SpoutReceiver().GetSenderCount() == int(c.outputs.size());
        }));
        EXPECT_FALSE(a.spout_receiver->connected) << "the receiver took one of our own outputs";

        auto& camera = start({QUIL_TEXTURE_SENDER, "--name", "camera", "--pattern", "--size", "64x48"},
                             std::string("camera") + std::to_string(processes.size()));
        ASSERT_TRUE(camera.started());
        ASSERT_TRUE(framesUntil([&] { return a.filters.rawTexture.getWidth() == 64; }))
            << "the camera started later never became the input";
        EXPECT_EQ(a.receiver_name.get(), "camera");

        // Our outputs are all that Space could move on to.
        testing::internal::CaptureStdout();
        a.keyPressed(' ');
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("moves to"), std::string::npos) << printed;
        int more = 0;
        framesUntil([&] { return ++more > 10; });
        EXPECT_EQ(a.spout_receiver->get_name(), "camera");
        EXPECT_FALSE(ownName) << "\"name\" held one of our outputs' names";
        closeApp();
        processes.clear();
    }
}

// A listed sender newer than the camera whose segment is gone: it was released while another process
// held the registry lock, and its own process never calls in again to unlist it. The application
// passes over it and takes the camera.
TEST_F(EndToEndSpout, AStaleEntryNewerThanTheCameraDoesNotKeepTheCameraFromTheInput) {
    auto& camera = start(
        {QUIL_TEXTURE_SENDER, "--name", "camera", "--pattern", "--size", "64x48", "--fps", "60"}, "camera");
    ASSERT_TRUE(camera.started());
    ASSERT_TRUE(waitForOutput("camera", "ready", std::chrono::seconds(60)));
    auto& stale = start(
        {QUIL_TEXTURE_SENDER, "--name", "stale", "--pattern", "--size", "8x8", "--then", "release"}, "stale");
    ASSERT_TRUE(stale.started());
    ASSERT_TRUE(waitForOutput("stale", "ready", std::chrono::seconds(60)));
    auto& holder = start(
        {QUIL_TEXTURE_SENDER, "--name", "holder", "--pattern", "--size", "8x8", "--lock-registry"}, "holder");
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(waitForOutput("holder", "registry locked", std::chrono::seconds(60)));
    stale.signal(SIGUSR2);
    ASSERT_TRUE(waitForOutput("stale", "released", std::chrono::seconds(60)));
    ASSERT_EQ(holder.terminate(std::chrono::seconds(30)), std::optional<int>(0));

    oscwire::UdpReceiver tuio;
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                  "</Port></TUIO>\n<Tester><video_path>" QUIL_SAMPLE_VIDEO "</video_path></Tester>\n");
    ofxQuilApp& a = startApp();
    testing::internal::CaptureStdout();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (a.filters.rawTexture.getWidth() != 64 && std::chrono::steady_clock::now() < end)
        frame();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.filters.rawTexture.getWidth(), 64) << "the camera never became the input";
    EXPECT_EQ(a.receiver_name.get(), "camera");
    EXPECT_TRUE(stale.running());
}
