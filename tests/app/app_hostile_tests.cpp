// Hostile but fair input to the application: window sizes that are no sizes, keys typed into a text
// field, a "video path" that is a FIFO, too large for the GL or no video at all; on the headless GL
// context.
#include "app_fixture.h"
#include "open_count.h"
#include "osc_wire.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using apptest::AppTest;

namespace {

class AppHostile : public AppTest {};

TEST_F(AppHostile, AnAppSizeThatGivesNoWindowIsRefusedAndTheRestIsKeptInRange) {
    ofxQuilApp& a = startApp();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const ofVec2f window{float(ofGetWidth()), float(ofGetHeight())};
    struct Case {
        ofVec2f typed;
        bool refused;
        ofVec2f kept; // when not refused
    } cases[] = {
        {{inf, 640}, true, {}},
        {{float(1e39), 640}, true, {}}, // 1e39 typed into a float field
        {{800, -inf}, true, {}},
        {{nan, nan}, true, {}},
        {{1e20f, 5e4f}, false, {16384, 16384}},
        // A side below one pixel gives no window either.
        {{0, -3}, true, {}},
        {{0, 480}, true, {}},
        {{640, -1}, true, {}},
        {{0.9f, 480}, true, {}},
        {{-1e30f, 480}, true, {}},
        {{1, 1}, false, {1, 1}},
        {{800.7f, 600.2f}, false, {800.7f, 600.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ofToString(c.typed.x) + ", " + ofToString(c.typed.y));
        log->take();
        a.app_size.set(c.typed);
        if (c.refused) {
            EXPECT_EQ(a.app_size.get(), window);
            EXPECT_EQ(log->count("[warning] ofxQuilApp: app size ("), 1u);
            EXPECT_EQ(log->count(", refused"), 1u);
        } else {
            EXPECT_EQ(a.app_size.get(), c.kept);
            EXPECT_EQ(log->count("app size"), 0u);
        }
    }
}

// Runs a real ImGui text field inside the "Settings" window while `typing` is on, so that Dear ImGui
// takes the keyboard as it does while the operator types into "video path" or "name".
struct TextFieldInSettings {
    explicit TextFieldInSettings(ofxImGuiParameter& panel) : panel(panel) {
        ofAddListener(panel.afterItemsEvent, this, &TextFieldInSettings::draw);
    }
    ~TextFieldInSettings() { ofRemoveListener(panel.afterItemsEvent, this, &TextFieldInSettings::draw); }
    void draw(const void*) {
        if (!typing) return;
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        ImGui::InputText("typing here", text, sizeof text);
    }
    ofxImGuiParameter& panel;
    bool typing = false;
    bool focus = false;
    char text[64] = {};
};

TEST_F(AppHostile, KeyShortcutsActOnlyWhileNoTextFieldTakesTheKeyboard) {
    startApp();
    TextFieldInSettings field(app->settings_panel);
    frame();
    ASSERT_TRUE(app->spout_receiver);
    const std::string saved = data.file("settings.xml");

    // Space asks the receiver to move on (it lists the senders); Ctrl+S saves the focused panel.
    auto press = [&](bool wanted) {
        EXPECT_EQ(ImGui::GetIO().WantCaptureKeyboard, wanted);
        testing::internal::CaptureStdout();
        app->keyPressed(' ');
        const std::string out = testing::internal::GetCapturedStdout();
        ofEvents().notifyKeyPressed(OF_KEY_LEFT_CONTROL);
        ofEvents().notifyKeyPressed('s');
        ofEvents().notifyKeyReleased('s');
        ofEvents().notifyKeyReleased(OF_KEY_LEFT_CONTROL);
        return std::pair{out.find("Spout senders:") != std::string::npos, std::filesystem::exists(saved)};
    };

    field.typing = field.focus = true;
    for (int i = 0; i < 3; ++i) // focus, activation, then the frame that reports it
        frame();
    EXPECT_EQ(press(true), std::pair(false, false)) << "a key typed into the field acted as a shortcut";

    field.typing = false; // the field goes, and with it the keyboard
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(press(false), std::pair(true, true));
    ofEvents().resetState();
}

enum class Input { Fifo, Oversized, Noise };

// A path that failed is not opened again at every input choice (twice a frame), only once the file
// changed or a few seconds have passed.
TEST_F(AppHostile, AVideoPathThatIsAFifoTooLargeOrNoVideoGivesNoInputAndOneLine) {
    const int limit = ofGetGLMaxTextureSize();
    ASSERT_GT(limit, 0);
    struct Case {
        Input input;
        const char* name;
        const char* cause;
    } cases[] = {
        {Input::Fifo, "fifo.avi", "is not a regular file"},
        {Input::Oversized, "wide.avi", "larger than GL_MAX_TEXTURE_SIZE"},
        {Input::Noise, "noise.avi", "load(): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = data.file(c.name);
        if (c.input == Input::Fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (c.input == Input::Noise) {
            std::mt19937 random(20);
            std::string bytes(3 << 20, '\0');
            for (char& b : bytes)
                b = char(random());
            std::ofstream(path, std::ios::binary) << bytes;
        } else {
            cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                                   cv::Size(limit + 16, 16));
            ASSERT_TRUE(writer.isOpened());
            for (int i = 0; i < 3; ++i)
                writer.write(cv::Mat(16, limit + 16, CV_8UC3, cv::Scalar(200, 200, 200)));
        }
        oscwire::UdpReceiver tuio;
        writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) + "</Port></TUIO>\n<Tester><video_path>" +
                      path + "</video_path></Tester>\n");
        quiltest::OpenCount opens(path);
        ASSERT_TRUE(opens.watching());
        startApp();
        testing::internal::CaptureStdout();
        int frames = 0;
        auto run = [&] {
            frame();
            ++frames;
            opens.take();
        };
        const auto start = std::chrono::steady_clock::now();
        run();
        // The first try ends off the frame loop, with its one line: its opens are what a try costs.
        while (log->count(c.name) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            run();
        const int firstTry = opens.take();
        while (frames < 10)
            run();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(60)) << "a frame waited on the input";
        // Twenty input choices; a retry only every few seconds.
        EXPECT_LE(opens.take(), firstTry * (1 + int(took / std::chrono::seconds(4))));
        if (c.input != Input::Fifo) {
            // An unchanged file, a few seconds later.
            int before = opens.take();
            auto lastTry = std::chrono::steady_clock::now(); // when the frame of the last try began
            const auto end = lastTry + std::chrono::seconds(90);
            while (opens.take() == before && std::chrono::steady_clock::now() < end) {
                lastTry = std::chrono::steady_clock::now();
                run();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_GT(opens.take(), before) << "the file was never tried again";
            // A changed one a second after the last try, before an unchanged one would be.
            std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
            before = opens.take();
            while (opens.take() == before &&
                   std::chrono::steady_clock::now() - lastTry < std::chrono::seconds(60))
                run();
            EXPECT_GT(opens.take(), before) << "the changed file was not tried again";
            EXPECT_LT(std::chrono::steady_clock::now() - lastTry, std::chrono::seconds(5));
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "tex.isAllocated() == false\n")
            << frames << " frames";
        const std::vector<std::string> lines = log->take();
        std::string all;
        size_t naming = 0, gl = 0;
        for (auto& l : lines) {
            all += l + "\n";
            naming += l.find(c.name) != std::string::npos;
            gl += l.find("ofFbo") != std::string::npos || l.find("ofTexture") != std::string::npos;
            if (l.find(c.name) != std::string::npos) {
                EXPECT_NE(l.find(c.cause), std::string::npos) << l;
            }
        }
        EXPECT_EQ(naming, 1u) << all;
        EXPECT_EQ(gl, 0u) << all;
        EXPECT_TRUE(tuio.quiet()) << "a frame without input sent TUIO";
        EXPECT_EQ(quiltest::takeGlError(), GLenum(GL_NO_ERROR));
        closeApp();
    }
}

} // namespace
