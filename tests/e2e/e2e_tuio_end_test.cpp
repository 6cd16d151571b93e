// TUIO clients keep every record of the last bundle they saw, so a profile that stops being sent ends
// with one bundle whose "alive" is empty: when the real program ends (SIGTERM, Escape, the close box)
// and when "Enable TUIO 2D Blob" or "Enable TUIO 2D Object" is switched off while records are alive.
#include "app_fixture.h"
#include "osc_wire.h"
#include "xvfb_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

struct Sent {
    std::string address;
    std::size_t alive = 0; // ids listed
    int32_t fseq = 0;
};

Sent decode(const std::vector<char>& datagram) {
    oscwire::Bundle b;
    Sent s;
    EXPECT_TRUE(oscwire::decodeBundle(datagram, b));
    if (b.messages.size() < 2) return s;
    s.address = b.messages.front().address;
    EXPECT_EQ(b.messages.front().args[0].s, "alive");
    s.alive = b.messages.front().args.size() - 1;
    EXPECT_EQ(b.messages.back().args[0].s, "fseq");
    s.fseq = b.messages.back().args[1].i;
    return s;
}

// [SECTION] The real program ending

struct Ending {
    const char* name;
    const char* how; // what the script does to the program
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

class EndToEndTuioEnd : public ::testing::TestWithParam<Ending> {};

const Ending endings[] = {
    {.name = "Sigterm", .how = "kill -TERM $p"},
    {.name = "Escape", .how = "\"$closer\" 'FPS: ' escape"},
    {.name = "CloseBox", .how = "\"$closer\" 'FPS: ' close"},
};

} // namespace

TEST_P(EndToEndTuioEnd, TheProgramEndsEachProfileWithAnEmptyAlive) {
    quiltest::TempDir work;
    quiltest::installProgram(work, QUIL_APP);
    oscwire::UdpReceiver tuio;
    // Blobs from the first frame on; both profiles sent.
    std::ofstream(work.file("data/settings.xml"))
        << "<?xml version=\"1.0\"?>\n<ofxImGuiParameter>\n"
           "<Enable><Enable_TUIO_2D_Object>true</Enable_TUIO_2D_Object></Enable>\n"
           "<TUIO><Port>"
        << tuio.port()
        << "</Port></TUIO>\n<Tester><video_path>" QUIL_SAMPLE_VIDEO_BUSY
           "</video_path></Tester>\n</ofxImGuiParameter>\n";
    const std::string script = std::string("closer=") + QUIL_X_CLOSE_WINDOW +
                               "; ./ofxQuilApp > app.out 2> app.err & p=$!; echo \"pid $p\"; "
                               "while [ ! -e stop ] && kill -0 $p 2>/dev/null; do sleep 0.05; done; " +
                               GetParam().how + "; wait $p; echo \"app exit $?\"";
    quiltest::XvfbRun run("bash", {"-c", script}, true, {}, work.path().string());
    ASSERT_TRUE(run.started());

    // Running, with blobs alive in the bundles.
    std::vector<Sent> sent;
    std::size_t withBlobs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (withBlobs < 10 && std::chrono::steady_clock::now() < deadline)
        if (auto d = tuio.receive(std::chrono::milliseconds(500))) {
            sent.push_back(decode(*d));
            withBlobs += sent.back().address == "/tuio/2Dblb" && sent.back().alive > 0;
        }
    ASSERT_EQ(withBlobs, 10u) << quiltest::readFile(work.file("app.err"));
    std::ofstream(work.file("stop")).put('\n');
    ASSERT_TRUE(run.waitFor("app exit", std::chrono::seconds(90))) << run.err();
    EXPECT_NE(run.out().find("app exit 0"), std::string::npos)
        << run.out() << quiltest::readFile(work.file("app.err"));
    while (auto d = tuio.receive(std::chrono::milliseconds(500)))
        sent.push_back(decode(*d));

    // The last two bundles end the profiles, objects first, both with the count after the last frame's.
    ASSERT_GE(sent.size(), 4u);
    const int32_t last = sent[sent.size() - 3].fseq;
    EXPECT_EQ(sent[sent.size() - 4].fseq, last) << "a frame's two bundles carry one count";
    const Sent& objects = sent[sent.size() - 2];
    const Sent& blobs = sent.back();
    EXPECT_EQ(objects.address, "/tuio/2Dobj");
    EXPECT_EQ(objects.alive, 0u);
    EXPECT_EQ(objects.fseq, last + 1);
    EXPECT_EQ(blobs.address, "/tuio/2Dblb");
    EXPECT_EQ(blobs.alive, 0u);
    EXPECT_EQ(blobs.fseq, last + 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndToEndTuioEnd, ::testing::ValuesIn(endings),
                         [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.name); });

// [SECTION] A switch turned off

namespace {

class EndToEndTuioSwitch : public apptest::AppTest {
protected:
    // One update as the main loop runs it, on the next video frame; the bundles it sent, by profile:
    // one for each profile switched on and the given count of ends, all with the update's one count.
    std::map<std::string, Sent> step(oscwire::UdpReceiver& tuio, int ends = 0) {
        ofxQuilApp& a = *app;
        if (a.test_video.isLoaded()) { // opened in the first updates, off the frame loop
            EXPECT_TRUE(
                showVideoFrame(a, (a.test_video.getCurrentFrame() + 1) % a.test_video.getTotalNumFrames()));
        }
        const int32_t before = a.tuio.frameSeq;
        a.update();
        a.draw();
        ofEvents().notifyDraw();
        std::map<std::string, Sent> got;
        if (a.tuio.frameSeq == before) return got;
        for (int n = ends + a.enable_tuio_2d_object.get() + a.enable_tuio_2d_blob.get(); n > 0; --n) {
            auto d = tuio.receive(std::chrono::seconds(10));
            EXPECT_TRUE(d.has_value()) << "a bundle went missing";
            if (!d) break;
            Sent s = decode(*d);
            EXPECT_EQ(s.fseq, before + 1) << s.address;
            got[s.address] = s;
        }
        return got;
    }
};

} // namespace

TEST_F(EndToEndTuioSwitch, EachSwitchTurnedOffEndsItsProfileOnceAndThenSendsNothing) {
    oscwire::UdpReceiver tuio;
    // The markers make blobs of their own, so both profiles have records alive.
    writeSettings("<Enable><Enable_TUIO_2D_Object>true</Enable_TUIO_2D_Object></Enable>\n"
                  "<TUIO><Port>" +
                  std::to_string(tuio.port()) +
                  "</Port></TUIO>\n"
                  "<Contour_Finder><Max_Size>300</Max_Size></Contour_Finder>\n"
                  "<Tester><video_path>" QUIL_SAMPLE_MARKERS "</video_path></Tester>\n");
    ofxQuilApp& a = startApp();
    ASSERT_TRUE(openVideo());
    holdCaptureWindow(a, true);
    for (int k = 0; k < 3; ++k)
        step(tuio); // the empty beginning learnt as background
    holdCaptureWindow(a, false);

    const struct {
        const char* name;
        ofParameter<bool> ofxQuilApp::*enable;
        const char* address;
    } switches[] = {
        {.name = "Enable TUIO 2D Object",
         .enable = &ofxQuilApp::enable_tuio_2d_object,
         .address = "/tuio/2Dobj"},
        {.name = "Enable TUIO 2D Blob", .enable = &ofxQuilApp::enable_tuio_2d_blob, .address = "/tuio/2Dblb"},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.name);
        // On until both profiles list records, so clients would hold some.
        std::map<std::string, Sent> got;
        for (int k = 0; k < 600 && !(got["/tuio/2Dobj"].alive > 0 && got["/tuio/2Dblb"].alive > 0); ++k)
            got = step(tuio);
        ASSERT_GT(got["/tuio/2Dobj"].alive, 0u) << "the video showed no markers";
        ASSERT_GT(got["/tuio/2Dblb"].alive, 0u) << "the video showed no blobs";
        const int32_t last = got[s.address].fseq;

        (a.*s.enable).set(false);
        got = step(tuio, 1);
        ASSERT_EQ(got.count(s.address), 1u) << "no bundle ended the profile";
        EXPECT_EQ(got[s.address].alive, 0u);
        EXPECT_EQ(got[s.address].fseq, last + 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(step(tuio).count(s.address), 0u) << "sent while switched off";
        EXPECT_TRUE(tuio.quiet());
        (a.*s.enable).set(true);
    }
}
