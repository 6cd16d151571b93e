// The application's frame on a hidden 1280 x 640 window with vertical sync off, through the main
// loop's own pass: the whole update (input, chain, contours, tracking, TUIO) on the sample video at
// 640 x 480 and 1280 x 720, and the whole frame (update and draw, panels included) on 640 x 480.
// Run under `xvfb-run -a bench_app`; without a display it says so and does nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofxQuilApp.h"

namespace {

using Clock = std::chrono::steady_clock;

// Forwards the loop's update and draw to the application, timing each.
struct Driver {
    explicit Driver(ofxQuilApp& app, bool withDraw) : app(app), withDraw(withDraw) {
        ofAddListener(ofEvents().update, this, &Driver::onUpdate, OF_EVENT_ORDER_APP);
        if (withDraw) ofAddListener(ofEvents().draw, this, &Driver::onDraw, OF_EVENT_ORDER_APP);
    }
    ~Driver() {
        ofRemoveListener(ofEvents().update, this, &Driver::onUpdate, OF_EVENT_ORDER_APP);
        if (withDraw) ofRemoveListener(ofEvents().draw, this, &Driver::onDraw, OF_EVENT_ORDER_APP);
    }
    void onUpdate(ofEventArgs&) {
        const auto t = Clock::now();
        app.update();
        updateSeconds += std::chrono::duration<double>(Clock::now() - t).count();
    }
    void onDraw(ofEventArgs&) {
        const auto t = Clock::now();
        app.draw();
        glFinish(); // the draw's GPU work belongs to the draw
        drawSeconds += std::chrono::duration<double>(Clock::now() - t).count();
    }
    ofxQuilApp& app;
    bool withDraw;
    double updateSeconds = 0, drawSeconds = 0;
};

void runFrames(benchmark::State& state, const char* video, bool withDraw) {
    auto* window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
    auto app = std::make_unique<ofxQuilApp>();
    app->setup();
    // No forced background capture during the run: it is a start-up transient, not the steady frame.
    app->bg_learn_start_ms = std::numeric_limits<int32_t>::max();
    app->video_path.set(video);
    {
        Driver warm(*app, withDraw);
        for (int i = 0; i < 30; ++i)
            window->runOnePass();
    }
    if (!app->filters.resultTexture.isAllocated()) {
        state.SkipWithError("the sample video gave no input");
        return;
    }
    Driver driver(*app, withDraw);
    for (auto _ : state)
        window->runOnePass();
    const double n = double(state.iterations());
    state.counters["update_ms"] = driver.updateSeconds / n * 1e3;
    state.counters["update_fps"] = n / driver.updateSeconds;
    if (withDraw) {
        state.counters["draw_ms"] = driver.drawSeconds / n * 1e3;
        state.counters["draw_share"] = driver.drawSeconds / driver.updateSeconds;
    }
    state.counters["blobs"] = double(app->blob_tracker.blobs.size());
    app->exit();
}

void BM_Update640x480(benchmark::State& state) {
    runFrames(state, QUIL_SAMPLE_VIDEO, false);
}
void BM_Update1280x720(benchmark::State& state) {
    runFrames(state, QUIL_SAMPLE_VIDEO_720, false);
}
void BM_WholeFrame1280x640Window640x480Input(benchmark::State& state) {
    runFrames(state, QUIL_SAMPLE_VIDEO, true);
}
BENCHMARK(BM_Update640x480)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Update1280x720)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WholeFrame1280x640Window640x480Input)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::puts("bench_app: no X display (DISPLAY unset); run it under xvfb-run -a. Skipped.");
        return 0;
    }
    // Settings files of a run in build/bin/data must not shape the measurement.
    const auto data = std::filesystem::temp_directory_path() / ("bench_app_" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    ofGLWindowSettings settings;
    settings.width = 1280;
    settings.height = 640;
    settings.setGLVersion(4, 3);
    auto window = ofCreateWindow(settings);
    ofSetDataPathRoot(data.string() + "/");
    ofSetVerticalSync(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(data);
    return 0;
}
