// What the application tests share: a fixture that builds the application on the headless GL context
// with a data folder of its own (settings files), a texture-sharing registry of its own and a captured
// log; helpers to write panel settings files.
#pragma once

#include "gl_test_context.h"
#include "ofxQuilApp.h"
#include "spout_shared_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace apptest {

class CaptureLog : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(ofFormatLogLine(level, module, message));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(lines, {});
    }
    size_t count(const std::string& needle) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (auto& l : lines)
            n += l.find(needle) != std::string::npos;
        return n;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

using quiltest::readFile;

inline std::vector<std::string> segmentsWithPrefix(const std::string& prefix) {
    std::vector<std::string> out;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* d = readdir(dir))
            if (std::string(d->d_name).rfind(prefix + ".", 0) == 0) out.push_back(d->d_name);
        closedir(dir);
    }
    return out;
}

// A "Settings" panel file: `body` holds the elements below the root.
inline std::string settingsXml(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<ofxImGuiParameter>\n" + body + "</ofxImGuiParameter>\n";
}

class AppTest : public quiltest::GlTest {
protected:
    void SetUp() override {
        static int counter = 0;
        prefix = "qapp" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        setenv("QUIL_SPOUT_PREFIX", prefix.c_str(), 1);
        log = std::make_shared<CaptureLog>();
        ofSetLoggerChannel(log);
        ofSetDataPathRoot(data.path().string() + "/");
        ofResetElapsedTimeCounter();
        quiltest::GlTest::SetUp();
    }
    void TearDown() override {
        closeApp();
        spout::detail::registryPurge();
        EXPECT_TRUE(segmentsWithPrefix(prefix).empty()) << "segments left behind in /dev/shm";
        ofSetLoggerChannel(nullptr);
        ofSetDataPathRoot("data/");
        unsetenv("QUIL_SPOUT_PREFIX");
    }

    void writeSettings(const std::string& body) {
        std::ofstream(data.file("settings.xml"), std::ios::binary) << settingsXml(body);
    }
    // Value-initialised, as the entry builds it; set up at once.
    ofxQuilApp& startApp() {
        app = std::make_unique<ofxQuilApp>();
        app->setup();
        return *app;
    }
    void closeApp() {
        if (!app) return;
        app->exit();
        app.reset();
    }
    // Opens the background capture window for the next update, or closes it, whatever time has
    // passed: tests that need a background learnt from a given stretch of video count the updates
    // inside the window instead of hoping a slow machine gets some into its 3 s.
    static void holdCaptureWindow(ofxQuilApp& a, bool open) {
        const int32_t now = int32_t(ofGetElapsedTimeMillis());
        a.bg_learn_start_ms = open ? now : now - 3000;
    }
    // One frame as the main loop runs it, without a screen to draw on.
    void frame(bool withDraw = true) {
        app->update();
        // A pass with input sends TUIO: never to the port a TUIO client on this machine listens on.
        if (app->enable_tuio_2d_blob.get() && app->filters.rawTexture.isAllocated() && app->tuio.port == 3333)
            ADD_FAILURE() << "a frame sent TUIO to port 3333: write a free port into the settings";
        if (withDraw) app->draw();
        ofEvents().notifyDraw();
    }

    // The test video opens off the frame loop, so the first frames have no input: frames until one
    // has (a minute at most). False when none came.
    bool frameWithInput(bool withDraw = true) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!app->test_video.isLoaded() && std::chrono::steady_clock::now() < end) {
            frame(withDraw);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        frame(withDraw);
        return app->test_video.isLoaded();
    }
    // Draws (which choose the input too, but run no pass and send nothing) until the test video has
    // opened, a minute at most.
    bool openVideo() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!app->test_video.isLoaded() && std::chrono::steady_clock::now() < end) {
            app->draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return app->test_video.isLoaded();
    }
    // Seeks the test video, paused, to `frame` and waits (a minute at most) until its texture shows it:
    // a seek shows once the frame is decoded, off the frame loop. Tests that step the video frame by
    // frame call this before each update.
    static bool showVideoFrame(ofxQuilApp& a, int frame) {
        if (!a.test_video.isLoaded()) return false;
        a.test_video.setPaused(true);
        a.test_video.setFrame(frame);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!a.test_video.isShowingCurrentFrame() && std::chrono::steady_clock::now() < end) {
            a.test_video.update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return a.test_video.isShowingCurrentFrame();
    }

    std::string prefix;
    std::shared_ptr<CaptureLog> log;
    quiltest::TempDir data;
    std::unique_ptr<ofxQuilApp> app;
};

} // namespace apptest
