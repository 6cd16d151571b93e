// The application shell: construction, and the window parameters against the real window under Xvfb.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "app_fixture.h"
#include "xvfb_probe.h"

namespace {

std::string lineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (auto& l : lines)
        if (l.rfind(prefix, 0) == 0) return l;
    return "";
}

} // namespace

class AppConstruction : public apptest::AppTest {};

// Storage filled with garbage first: value-initialisation must zero what no constructor sets.
TEST_F(AppConstruction, ValueInitialisationZeroesFieldsWithoutInitialiser) {
    auto storage = std::make_unique<unsigned char[]>(sizeof(ofxQuilApp) + alignof(ofxQuilApp));
    void* raw = storage.get();
    size_t space = sizeof(ofxQuilApp) + alignof(ofxQuilApp);
    void* aligned = std::align(alignof(ofxQuilApp), sizeof(ofxQuilApp), raw, space);
    std::memset(aligned, 0xAB, sizeof(ofxQuilApp));
    auto* app = new (aligned) ofxQuilApp();
    EXPECT_EQ(app->cv_threshold_type, 0);
    EXPECT_EQ(app->cv_adaptive_method, 1);
    EXPECT_EQ(app->bg_learn_start_ms, 3000);
    EXPECT_FALSE(app->test_video.isLoaded());
    EXPECT_FALSE(app->spout_receiver);
    EXPECT_TRUE(app->spout_components.empty());
    app->~ofxQuilApp();
}

TEST(AppShell, WindowParametersReachTheWindowOnlyThroughEditsAndFollowResizes) {
    quiltest::XvfbRun run(APP_SHELL_PROBE, {});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitExit(), 0) << run.err();
    auto lines = run.outLines();
    // Defaults are stored before the listeners: no frame-rate limit, vsync as the window set it.
    EXPECT_EQ(lineStarting(lines, "after setup"),
              "after setup app_size=1280,640 window=1280x640 fps_limitation=60 target=0 vsync=1 title='' "
              "names='vertical sync','fps limitation','app size'")
        << run.out();
    std::string frame1 = lineStarting(lines, "frame 1");
    EXPECT_NE(frame1.find("title='FPS: "), std::string::npos) << frame1;
    // One decimal: "FPS: " digits "." one digit, then the closing quote.
    size_t dot = frame1.rfind('.');
    ASSERT_NE(dot, std::string::npos) << frame1;
    EXPECT_EQ(frame1.substr(dot + 2), "'") << frame1;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(frame1[dot - 1])) &&
                std::isdigit(static_cast<unsigned char>(frame1[dot + 1])))
        << frame1;
    // A resize by the window reaches "app size"; an edit truncates toward zero and comes back.
    EXPECT_NE(lineStarting(lines, "resized 1024x768 app_size=1024,768 window=1024x768"), "") << run.out();
    EXPECT_NE(lineStarting(lines, "resized 800x600 app_size=800,600 window=800x600"), "") << run.out();
    EXPECT_EQ(
        lineStarting(lines, "edited"),
        lineStarting(lines, "edited app_size=800,600 window=800x600 fps_limitation=200 target=200 vsync=0"));
    EXPECT_NE(lineStarting(lines, "edited"), "");
    int exits = 0;
    for (auto& l : lines)
        exits += l == "exit";
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(lines.back(), "status 0");
}
