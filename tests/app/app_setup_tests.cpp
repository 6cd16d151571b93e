// The application's set-up order, its settings file, its exit, the frames without input and the
// debug view's geometry, on the headless GL context.
#include "app_fixture.h"
#include "osc_wire.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

using apptest::AppTest;

namespace {

class AppSetup : public AppTest {};

// Counts notifications of one value on a parameter while it lives.
struct BoolWatch {
    explicit BoolWatch(ofParameter<bool>& p, bool value) : p(p), value(value) {
        ofAddListener(p.parameterChangedE(), this, &BoolWatch::on, 300);
    }
    ~BoolWatch() { ofRemoveListener(p.parameterChangedE(), this, &BoolWatch::on, 300); }
    void on(bool& v) { hits += v == value; }
    ofParameter<bool>& p;
    bool value;
    int hits = 0;
};

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(AppSetup, FirstStartWithoutFilesGivesEveryDefaultAndFiresNoListener) {
    ofxQuilApp& a = startApp();
    EXPECT_TRUE(a.vertical_sync.get());
    EXPECT_EQ(a.fps_limitation.get(), 60);
    EXPECT_EQ(a.fps_limitation.getMin(), 1);
    EXPECT_EQ(a.fps_limitation.getMax(), 1000);
    // The "fps limitation" default did not reach the loop: no frame-rate limit.
    EXPECT_EQ(ofGetTargetFrameRate(), 0.0f);
    EXPECT_TRUE(a.enable_tuio_2d_blob.get());
    EXPECT_FALSE(a.enable_tuio_2d_object.get());
    EXPECT_TRUE(a.enable_draw_debug_info.get());
    EXPECT_FALSE(a.enable_draw_hotarea_2d_blob.get());
    EXPECT_FALSE(a.enable_draw_hotarea_2d_object.get());
    EXPECT_EQ(a.receiver_name.getName(), "name");
    EXPECT_EQ(a.receiver_name.get(), "");
    EXPECT_EQ(a.video_path.getName(), "video path");
    EXPECT_EQ(a.video_path.get(), "");
    EXPECT_EQ(a.tuio.ipParam.get(), "127.0.0.1");
    EXPECT_EQ(a.tuio.portParam.get(), "3333");
    EXPECT_EQ(a.tuio.port, 3333);
    EXPECT_EQ(a.object_tracker.getParameterGroup().getName(), "Blob Tracker:2Dobj");
    EXPECT_EQ(a.blob_tracker.getParameterGroup().getName(), "Blob Tracker");

    const char* outputs[] = {"RAW", "RESULT", "BG", "FG", "HIGHPASS", "AMPLIFY"};
    ASSERT_EQ(a.spout_components.size(), 6u);
    for (int id = 0; id < 6; ++id) {
        EXPECT_EQ(a.spout_components.at(id)->get_name(), outputs[id]);
        EXPECT_FALSE(a.spout_components.at(id)->enable.get());
        EXPECT_FALSE(a.spout_components.at(id)->sender) << outputs[id];
    }

    // Display order of "Settings".
    std::vector<std::string> top;
    for (auto& item : a.settings_panel.getItems())
        top.push_back(item->parameter->getName());
    EXPECT_EQ(top, (std::vector<std::string>{"vertical sync", "fps limitation", "app size", "Enable", "TUIO",
                                             "Contour Finder", "Blob Tracker", "Blob Tracker:2Dobj", "Quil",
                                             "Spout", "Tester"}));
    std::vector<std::string> enables;
    for (auto& item : a.settings_panel.getItems()[3]->children)
        enables.push_back(item->parameter->getName());
    EXPECT_EQ(enables, (std::vector<std::string>{"Enable TUIO 2D Blob", "Enable TUIO 2D Object",
                                                 "Enable Draw Debug Info", "Enable Draw HotArea 2D Blob",
                                                 "Enable Draw HotArea 2D Object"}));
    auto& spout = a.settings_panel.getItems()[9]->children;
    ASSERT_EQ(spout.size(), 2u);
    EXPECT_EQ(spout[0]->parameter->getName(), "Receiver");
    EXPECT_EQ(spout[1]->parameter->getName(), "Sender");
    EXPECT_EQ(spout[1]->children.size(), 6u);

    EXPECT_EQ(a.settings_panel.getName(), "Settings");
    EXPECT_EQ(a.settings_panel.getRect(), ofRectangle(10, 10, 320, 640));
    EXPECT_EQ(std::filesystem::path(a.settings_panel.settingsFile).filename(), "settings.xml");
    closeApp();
    EXPECT_TRUE(filesIn(data.path()).empty()) << "a first start wrote a file";
}

TEST_F(AppSetup, LoadedValuesFireListenersAndSavedOutputsPublishFromTheFirstFrame) {
    oscwire::UdpReceiver tuio;
    writeSettings("<vertical_sync>true</vertical_sync>\n<fps_limitation>30</fps_limitation>\n"
                  "<TUIO><Port>" +
                  std::to_string(tuio.port()) +
                  "</Port></TUIO>\n"
                  "<Spout><Sender><RESULT>true</RESULT></Sender></Spout>\n"
                  "<Tester><video_path>" QUIL_SAMPLE_VIDEO "</video_path></Tester>\n");
    ofxQuilApp& a = startApp();
    // A loaded value notifies even when it equals the default.
    EXPECT_EQ(ofGetTargetFrameRate(), 30.0f);
    EXPECT_EQ(a.tuio.port, tuio.port());
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(bool(a.spout_components.at(id)->sender), id == 1) << id;

    ASSERT_TRUE(frameWithInput());
    SpoutLib::Receiver watcher("RESULT", GL_RGBA8);
    ASSERT_TRUE(watcher.receive(false)) << "RESULT is not published after the first frame with input";
    EXPECT_EQ(watcher.width, 640u);
    EXPECT_EQ(watcher.height, 480u);

    oscwire::Bundle b;
    auto d = tuio.receive();
    ASSERT_TRUE(d.has_value()) << "no TUIO bundle on the loaded port";
    ASSERT_TRUE(oscwire::decodeBundle(*d, b));
    ASSERT_FALSE(b.messages.empty());
    EXPECT_EQ(b.messages.front().address, "/tuio/2Dblb");
}

TEST_F(AppSetup, SavedSettingsRestoreEveryValueAndUseThePanelsElementNames) {
    {
        ofxQuilApp& a = startApp();
        a.fps_limitation.set(42);
        a.vertical_sync.set(false);
        a.enable_draw_hotarea_2d_blob.set(true);
        a.contour_finder.minSize.set(9);
        a.object_tracker.positionSmooth.set(0.25f);
        a.tuio.hotArea2dBlb.set(ofRectangle(0.1f, 0.2f, 0.5f, 0.6f));
        a.filters.imageThreshold.set(77);
        a.spout_components.at(4)->enable.set(true);
        a.receiver_name.set("camera");
        a.video_path.set("clip.avi");
        ASSERT_TRUE(a.settings_panel.save());
        closeApp();
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(data.file("settings.xml").c_str()));
    pugi::xml_node root = doc.child("ofxImGuiParameter");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root.child("Blob_Tracker_2Dobj")) << "object tracker group under its sanitised name";
    EXPECT_STREQ(root.child("Blob_Tracker_2Dobj").child_value("position_smooth"), "0.25");
    // scripts/run writes a first file by these very names.
    EXPECT_STREQ(root.child("Tester").child_value("video_path"), "clip.avi");
    EXPECT_STREQ(root.child("Spout").child("Sender").child_value("HIGHPASS"), "true");

    ofxQuilApp& b = startApp();
    EXPECT_EQ(b.fps_limitation.get(), 42);
    EXPECT_EQ(ofGetTargetFrameRate(), 42.0f);
    EXPECT_FALSE(b.vertical_sync.get());
    EXPECT_TRUE(b.enable_draw_hotarea_2d_blob.get());
    EXPECT_EQ(b.contour_finder.minSize.get(), 9);
    EXPECT_FLOAT_EQ(b.object_tracker.positionSmooth.get(), 0.25f);
    EXPECT_FLOAT_EQ(b.blob_tracker.positionSmooth.get(), 0.05f);
    EXPECT_EQ(b.tuio.hotArea2dBlb.get(), ofRectangle(0.1f, 0.2f, 0.5f, 0.6f));
    EXPECT_EQ(b.filters.imageThreshold.get(), 77);
    EXPECT_TRUE(b.spout_components.at(4)->sender);
    EXPECT_EQ(b.receiver_name.get(), "camera");
    EXPECT_EQ(b.video_path.get(), "clip.avi");
}

TEST_F(AppSetup, RunScriptsFirstSettingsFileSetsOnlyTheVideoPath) {
    const std::string video = data.file("my <clip> & more.avi");
    const std::string cmd = "bash '" QUIL_SOURCE_DIR "/scripts/run' --write-settings '" +
                            data.file("settings.xml") + "' '" + video + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ofxQuilApp& a = startApp();
    EXPECT_EQ(a.video_path.get(), video);
    EXPECT_EQ(a.fps_limitation.get(), 60);
    // A load sets every top-level value, missing or not, so the default now reaches the loop.
    EXPECT_EQ(ofGetTargetFrameRate(), 60.0f);
    EXPECT_EQ(a.tuio.portParam.get(), "3333");
    EXPECT_EQ(filesIn(data.path()), std::vector<std::string>{"settings.xml"});
}

// Stream extraction reads "nan" and "inf" as 0 and a number beyond a float as the largest one: the
// window would become 1 pixel or 16,384 pixels wide or high. A side below one pixel, also from a text
// that does not parse (it reads as 0), gives no window and is refused by the application.
TEST_F(AppSetup, AnAppSizeInTheFileThatGivesNoWindowLeavesTheWindowAsItIs) {
    struct Case {
        const char *x, *y;
        size_t refused;        // the panel's warnings: one per part that is not finite
        bool byTheApp = false; // the application's one warning instead
    } cases[] = {{.x = "nan", .y = "600", .refused = 1},
                 {.x = "800", .y = "inf", .refused = 1},
                 {.x = "-Infinity", .y = "NAN", .refused = 2},
                 {.x = "1e999", .y = "600", .refused = 1},
                 {.x = "800", .y = "1e40", .refused = 1},
                 {.x = "0", .y = "600", .refused = 0, .byTheApp = true},
                 {.x = "800", .y = "-600", .refused = 0, .byTheApp = true},
                 {.x = "wide", .y = "600", .refused = 0, .byTheApp = true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + ", " + c.y);
        writeSettings(std::string("<app_size><X>") + c.x + "</X><Y>" + c.y + "</Y></app_size>\n");
        const ofVec2f window{float(ofGetWidth()), float(ofGetHeight())};
        ofxQuilApp& a = startApp();
        EXPECT_EQ(a.app_size.get(), window);
        EXPECT_EQ(ofVec2f(float(ofGetWidth()), float(ofGetHeight())), window);
        EXPECT_EQ(log->count("[warning] ofxImGuiParameter: <app_size>"), c.refused);
        EXPECT_EQ(log->count("[warning] ofxQuilApp: app size ("), c.byTheApp ? 1u : 0u);
        closeApp();
        log->take();
    }
}

// Each listener set-up adds goes with the application, also from a parameter whose value record
// outlives it (a copy shares it).
TEST_F(AppSetup, EveryListenerGoesWithTheApplication) {
    ofxQuilApp& a = startApp();
    const std::vector<std::pair<const ofAbstractParameter*, std::function<size_t()>>> counted = {
        {&a.vertical_sync, [p = a.vertical_sync] { return p.getNumListeners(); }},
        {&a.fps_limitation, [p = a.fps_limitation] { return p.getNumListeners(); }},
        {&a.app_size, [p = a.app_size] { return p.getNumListeners(); }},
        {&a.threshold_mode, [p = a.threshold_mode] { return p.getNumListeners(); }},
        {&a.patt_detection_mode, [p = a.patt_detection_mode] { return p.getNumListeners(); }},
        {&a.matrix_code_type, [p = a.matrix_code_type] { return p.getNumListeners(); }},
        {&a.adaptive_threshold_filter.adaptive_method,
         [p = a.adaptive_threshold_filter.adaptive_method] { return p.getNumListeners(); }},
        {&a.adaptive_threshold_filter.threshold_type,
         [p = a.adaptive_threshold_filter.threshold_type] { return p.getNumListeners(); }},
        {&a.adaptive_threshold_filter.block_size,
         [p = a.adaptive_threshold_filter.block_size] { return p.getNumListeners(); }},
        {&a.median_blur_filter.kernel_size,
         [p = a.median_blur_filter.kernel_size] { return p.getNumListeners(); }},
    };
    std::vector<std::string> names;
    for (const auto& [parameter, listeners] : counted) {
        names.push_back(parameter->getName());
        EXPECT_GE(listeners(), 1u) << parameter->getName();
    }
    closeApp();
    for (size_t k = 0; k < counted.size(); ++k)
        EXPECT_EQ(counted[k].second(), 0u) << names[k];
}

// A newcomer runs the README's commands after scripts/run: every program it names under build/bin
// is one that scripts/run builds.
TEST(RunScript, BuildsEveryProgramTheReadmeNames) {
    const std::string readme = apptest::readFile(QUIL_SOURCE_DIR "/README.md");
    const std::string prefix = "build/bin/";
    std::set<std::string> programs;
    for (size_t at = readme.find(prefix); at != std::string::npos; at = readme.find(prefix, at + 1)) {
        size_t end = at + prefix.size();
        while (end < readme.size() &&
               (std::isalnum(static_cast<unsigned char>(readme[end])) || readme[end] == '_'))
            ++end;
        // "build/bin/data/..." is a folder.
        if (end > at + prefix.size() && end < readme.size() && readme[end] != '/')
            programs.insert(readme.substr(at + prefix.size(), end - at - prefix.size()));
    }
    EXPECT_GE(programs.size(), 5u);

    // The words of the build command's "--target" list, its continued lines joined.
    std::string run = apptest::readFile(QUIL_SOURCE_DIR "/scripts/run");
    for (size_t at = run.find("\\\n"); at != std::string::npos; at = run.find("\\\n", at))
        run.replace(at, 2, " ");
    const size_t at = run.find("--target");
    ASSERT_NE(at, std::string::npos);
    std::istringstream list(run.substr(at, run.find('\n', at) - at));
    const std::set<std::string> built{std::istream_iterator<std::string>(list), {}};
    for (const std::string& program : programs)
        EXPECT_TRUE(built.count(program)) << "scripts/run does not build " << program;
}

TEST_F(AppSetup, ExitWritesNoFileAndLeavesTheSettingsFileAsItWas) {
    writeSettings(
        "<fps_limitation>25</fps_limitation>\n<Tester><video_path>none.avi</video_path></Tester>\n");
    const std::string before = apptest::readFile(data.file("settings.xml"));
    ofxQuilApp& a = startApp();
    a.fps_limitation.set(99);
    a.video_path.set("other.avi");
    frame();
    closeApp(); // exit, then the destructor, as the framework does
    EXPECT_EQ(apptest::readFile(data.file("settings.xml")), before);
    EXPECT_EQ(filesIn(data.path()), std::vector<std::string>{"settings.xml"});
}

// Frames without input say so once, and again only once an input came back and went missing again.
TEST_F(AppSetup, AVideoThatCannotBeOpenedGivesNoInputFramesSaidOnceAndOneLogLine) {
    oscwire::UdpReceiver tuio;
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                  "</Port></TUIO>\n<Tester><video_path>missing.avi</video_path></Tester>\n");
    ofxQuilApp& a = startApp();
    // At least `frames` frames, and more until `done` holds (a minute at most): loads end off the loop.
    const auto printedIn = [&](int frames, const std::function<bool()>& done) {
        testing::internal::CaptureStdout();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; (i < frames || !done()) && std::chrono::steady_clock::now() < end; ++i)
            frame();
        return testing::internal::GetCapturedStdout();
    };
    const auto saidMissing = [&] { return log->count("missing.avi") > 0; };
    EXPECT_EQ(printedIn(40, saidMissing), "tex.isAllocated() == false\n");
    EXPECT_EQ(log->count("missing.avi"), 1u);
    EXPECT_TRUE(tuio.quiet()) << "a frame without input sent TUIO";
    EXPECT_FALSE(a.filters.rawTexture.isAllocated());

    a.video_path.set(QUIL_SAMPLE_VIDEO);
    // The frames while it opens have no input, which was said already.
    EXPECT_EQ(printedIn(3, [&] { return a.filters.rawTexture.isAllocated(); }), "");
    EXPECT_TRUE(a.filters.rawTexture.isAllocated());
    a.video_path.set("missing.avi");
    EXPECT_EQ(printedIn(40, [] { return true; }), "tex.isAllocated() == false\n");
}

TEST_F(AppSetup, BackgroundIsForcedOnlyInsideTheCaptureWindowAndResetAfterEachPass) {
    oscwire::UdpReceiver tuio;
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                  "</Port></TUIO>\n<Tester><video_path>" QUIL_SAMPLE_VIDEO "</video_path></Tester>\n");
    ofxQuilApp& a = startApp();
    ASSERT_TRUE(frameWithInput());
    struct Case {
        int64_t startOffset; // bg_learn_start_ms relative to the time just before the frame
        bool forced;
    } cases[] = {{-1000, true}, {-10, true}, {-4000, false}, {+60000, false}};
    for (const Case& c : cases) {
        // Taken afresh for each frame: a slow frame must not carry the next one out of the window.
        a.bg_learn_start_ms = int32_t(int64_t(ofGetElapsedTimeMillis()) + c.startOffset);
        BoolWatch watch(a.filters.subtractBackground, true);
        frame();
        EXPECT_EQ(watch.hits > 0, c.forced) << "start offset " << c.startOffset;
        EXPECT_FALSE(a.filters.subtractBackground.get());
    }
    // A tick in the panel captures once and clears itself.
    a.bg_learn_start_ms = int32_t(int64_t(ofGetElapsedTimeMillis()) + 60000);
    a.filters.subtractBackground.set(true);
    frame();
    EXPECT_FALSE(a.filters.subtractBackground.get());
    // The slow-learning switch follows whether the finder found blobs last time.
    for (int i = 0; i < 3; ++i) {
        const bool found = !a.contour_finder.blobs.empty();
        frame();
        EXPECT_EQ(a.filters.slowLearn.get(), found);
    }
}

// Space lists the senders (and picks the next one) through the receiver; before the first frame has
// made the receiver it does nothing, and other keys never do.
TEST_F(AppSetup, SpaceListsTheSendersOnceTheReceiverExists) {
    startApp();
    const auto printedBy = [&](int key) {
        testing::internal::CaptureStdout();
        app->keyPressed(key);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(printedBy(' '), "");
    frame();
    ASSERT_TRUE(app->spout_receiver);
    EXPECT_EQ(printedBy('a'), "");
    EXPECT_EQ(printedBy(27), "");
    EXPECT_NE(printedBy(' ').find("Spout senders: 0"), std::string::npos);
}

// A new "video path" while a video plays: that update stops and closes the player and has no input
// (no pass, no TUIO), as have the updates while the new file opens off the frame loop; the first
// update once it is open runs the chain on it.
TEST_F(AppSetup, ChangingTheVideoPathClosesThePlayerThenLoadsTheNewFile) {
    oscwire::UdpReceiver tuio;
    const std::string other = data.file("other.avi");
    std::filesystem::copy_file(QUIL_SAMPLE_VIDEO, other);
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                  "</Port></TUIO>\n<Tester><video_path>" QUIL_SAMPLE_VIDEO "</video_path></Tester>\n");
    ofxQuilApp& a = startApp();
    ASSERT_TRUE(frameWithInput());
    EXPECT_EQ(a.test_video.getMoviePath(), QUIL_SAMPLE_VIDEO);
    const int32_t sent = a.tuio.frameSeq;
    EXPECT_GT(sent, 0);

    a.video_path.set(other);
    testing::internal::CaptureStdout();
    a.update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tex.isAllocated() == false\n");
    EXPECT_FALSE(a.test_video.isLoaded());
    EXPECT_EQ(a.tuio.frameSeq, sent);

    testing::internal::CaptureStdout();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!a.test_video.isLoaded() && std::chrono::steady_clock::now() < end) {
        EXPECT_EQ(a.tuio.frameSeq, sent);
        a.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the line again while the same stretch lasts";
    ASSERT_TRUE(a.test_video.isLoaded());
    EXPECT_TRUE(a.test_video.isPlaying());
    EXPECT_EQ(a.test_video.getMoviePath(), other);
    EXPECT_EQ(a.tuio.frameSeq, sent + 1) << "the update that found the file open ran no pass on it";
}

// The receiver connects to the configured sender; Space moves it on to the next one, and the frame
// copies the name it now receives back into "name".
TEST_F(AppSetup, TheReceiversNameFollowsTheSenderItReceives) {
    oscwire::UdpReceiver tuio;
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                  "</Port></TUIO>\n<Spout><Receiver><name>first</name></Receiver></Spout>\n");
    ofTexture image;
    image.allocate(32, 24, GL_RGBA8);
    SpoutLib::Sender first("first"), second("second");
    ofxQuilApp& a = startApp();
    // The receiver tries to connect once a second; other frames have no input.
    auto frameUntil = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        testing::internal::CaptureStdout();
        while (!done() && std::chrono::steady_clock::now() < end) {
            first.send(image, false, 87);
            second.send(image, false, 87);
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        testing::internal::GetCapturedStdout();
        return done();
    };
    // Connected in one frame's poll, the chain's input from the next.
    ASSERT_TRUE(frameUntil([&] { return a.filters.rawTexture.getWidth() == 32; }));
    EXPECT_EQ(a.receiver_name.get(), "first");

    testing::internal::CaptureStdout();
    a.keyPressed(' ');
    EXPECT_NE(testing::internal::GetCapturedStdout().find("moves to 'second'"), std::string::npos);
    ASSERT_TRUE(frameUntil([&] { return a.receiver_name.get() == "second"; }));
    EXPECT_EQ(a.spout_receiver->get_name(), "second");
}

// The grid's fitting, with the examples of a 1280 x 640 window (cells 343.33 x 320).
TEST_F(AppSetup, FitTextureInCellKeepsTheAspectRatioAndCentres) {
    struct Case {
        int w, h;
        float x, y;
        ofRectangle expected;
    } cases[] = {
        {640, 480, 250, 0, {251.5f, 32.375f, 340.3333f, 255.25f}},
        {480, 640, 250, 0, {302.7917f, 1.5f, 237.75f, 317.0f}},
        {640, 480, 250 + 343.3333f, 320, {594.8333f, 352.375f, 340.3333f, 255.25f}},
        {1280, 720, 250, 0, {251.5f, 64.2813f, 340.3333f, 191.4375f}},
    };
    const float cw = (1280.0f - 250.0f) / 3.0f, ch = 320.0f;
    for (const Case& c : cases) {
        ofTexture t;
        t.allocate(c.w, c.h, GL_R8);
        const ofRectangle r = fit_texture_in_cell(t, c.x, c.y, cw, ch);
        EXPECT_NEAR(r.x, c.expected.x, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(r.y, c.expected.y, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(r.width, c.expected.width, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(r.height, c.expected.height, 0.01) << c.w << "x" << c.h;
    }
    // A square texture in a square cell: equal ratios take the height-limited branch.
    ofTexture square;
    square.allocate(100, 100, GL_R8);
    EXPECT_EQ(fit_texture_in_cell(square, 0, 0, 200, 200), ofRectangle(1.5f, 1.5f, 197, 197));
}

// Hundreds of fine specks make hundreds of records; drawn one call each they grew the GL driver's
// memory frame by frame. The overlay costs the same few calls for ten records and for a thousand.
TEST_F(AppSetup, TheTrackedRecordsCostTheSameDrawCallsWhateverTheirNumber) {
    oscwire::UdpReceiver tuio;
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) + "</Port></TUIO>\n<Enable>" +
                  "<Enable_TUIO_2D_Object>true</Enable_TUIO_2D_Object></Enable>\n<Tester><video_path>" +
                  std::string(QUIL_SAMPLE_VIDEO_BUSY) + "</video_path></Tester>\n");
    ofxQuilApp& a = startApp();
    ASSERT_TRUE(frameWithInput());
    ASSERT_TRUE(a.filters.rawTexture.isAllocated());
    ofGLProgrammableRenderer& renderer = *ofGetGLRenderer();
    const auto callsFor = [&](int records) {
        for (BlobTracker* tracker : {&a.blob_tracker, &a.object_tracker}) {
            tracker->trackedBlobs.assign(size_t(records), koBlob());
            for (int i = 0; i < records; ++i) {
                koBlob& b = tracker->trackedBlobs[size_t(i)];
                b.id = 200 + i;
                b.centroid.set(float(i % 40) * 16 + 8, float(i / 40) * 16 + 8, 0);
                b.rotatedRect.set(b.centroid.x, b.centroid.y, 5, 4);
                for (const ofVec2f d : {ofVec2f(-2, -2), ofVec2f(2, -2), ofVec2f(2, 2), ofVec2f(-2, 2)})
                    b.points.emplace_back(b.centroid.x + d.x, b.centroid.y + d.y, 0.0f);
                b.numPoints = 4;
            }
        }
        const uint64_t before = renderer.getStats().drawCalls;
        ofPushStyle();
        a.draw_tracked_records(ofRectangle(251.5f, 32.375f, 340.3333f, 255.25f));
        ofPopStyle();
        return renderer.getStats().drawCalls - before;
    };
    const uint64_t few = callsFor(10), many = callsFor(1000);
    EXPECT_EQ(many, few);
    EXPECT_LE(many, 2u); // every outline, then every label
}
