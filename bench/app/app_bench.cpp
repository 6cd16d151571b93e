// The application's frame on a hidden 1280 x 640 window with vertical sync off, through the main
// loop's own pass: the whole update (input, chain, contours, tracking, TUIO) on the sample video at
// 640 x 480 and 1280 x 720, and the whole frame (update and draw, panels included) on 640 x 480.
// The draw is split too: its required input choice (which may decode the next video frame), the six
// texture cells, the overlays (hot areas, blob outlines and labels) and the panels, and the draw
// without the input choice against the update; draw_cpu_ms is the main thread's own share of the draw.
// The marker branch on ten markers at 640 x 480 alone and in its parts, and the whole update with 2D
// objects on over the same video. Every frame case gives the main thread's minor page faults a frame.
// Run under `xvfb-run -a bench_app`; without a display it says so and does nothing.
#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frame_heap.h"
#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofxQuilApp.h"

namespace {

using Clock = std::chrono::steady_clock;

// The draw's parts, summed over the frames. Every GPU flush costs llvmpipe a fixed amount besides the
// work flushed, so each figure comes from frames that flush once inside it: a frame closes the draw
// after its input choice, then after the texture cells (every third frame), after the overlays (the
// next) or not at all (the third, which times the whole rest of the draw).
struct DrawParts {
    double beforeDraw = 0;      // GPU work queued before the draw: the background clear, the update's tail
    double input = 0;           // the input choice, all frames
    double textures = 0;        // texture cells, frames with the boundary after them
    double throughOverlays = 0; // texture cells and overlays, frames with the boundary after the overlays
    double rest = 0;            // everything after the input choice, frames without an inner boundary
    double guiRenderAgain = 0;  // the panels' draw data rendered once more, alone, all frames
    uint64_t frames = 0, texturesFrames = 0, overlaysFrames = 0, restFrames = 0;
    uint64_t rendererDrawCalls = 0;
};

// CPU seconds of the calling thread: the share of the draw spent on the main thread, not waiting
// for llvmpipe's rasteriser threads.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A loopback UDP port held open for the run, for the TUIO the frames send: never the default 3333,
// where a real client may listen. What arrives is never read; the kernel drops it once the buffer fills.
class TuioSink {
public:
    TuioSink() : fd(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        boundPort = ntohs(address.sin_port);
    }
    ~TuioSink() {
        if (fd >= 0) close(fd);
    }
    TuioSink(const TuioSink&) = delete;
    TuioSink& operator=(const TuioSink&) = delete;
    // Points the application's TUIO at the sink; false when no port could be had.
    bool target(ofxQuilApp& app) const {
        if (boundPort == 0) return false;
        app.tuio.setup("127.0.0.1", boundPort);
        return true;
    }

private:
    int fd;
    int boundPort = 0;
};

long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

double finishedSince(Clock::time_point t) {
    glFinish();
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// ofxQuilApp::draw through its own parts, in its order, with boundaries between them.
void drawInParts(ofxQuilApp& app, DrawParts& parts) {
    const int boundary = int(parts.frames++ % 3); // 0: after the cells, 1: after the overlays, 2: none
    const uint64_t callsBefore = ofGetGLRenderer()->getStats().drawCalls;
    auto t = Clock::now();
    parts.beforeDraw += finishedSince(t);

    t = Clock::now();
    const ofTexture& input = app.select_input_texture();
    parts.input += finishedSince(t);

    const auto restStart = Clock::now();
    if (input.isAllocated() && app.enable_draw_debug_info.get()) {
        ofPushStyle();
        const ofRectangle raw = app.draw_output_grid();
        if (boundary == 0) {
            parts.textures += finishedSince(restStart);
            ++parts.texturesFrames;
        }
        app.draw_hot_areas();
        app.draw_tracked_records(raw);
        ofPopStyle();
        if (boundary == 1) {
            parts.throughOverlays += finishedSince(restStart);
            ++parts.overlaysFrames;
        }
    }
    parts.rendererDrawCalls += ofGetGLRenderer()->getStats().drawCalls - callsBefore;

    ofxImGuiParameter::drawAll();
    if (boundary == 2) {
        parts.rest += finishedSince(restStart);
        ++parts.restFrames;
    } else {
        glFinish();
    }

    // The same draw data once more: the panels' GL render alone (not part of the frame's figures).
    t = Clock::now();
    if (ImGui::GetCurrentContext() && ImGui::GetDrawData())
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    parts.guiRenderAgain += finishedSince(t);
}

// Forwards the loop's update and draw to the application, timing each.
struct Driver {
    Driver(ofxQuilApp& app, bool withDraw, DrawParts* parts) : app(app), withDraw(withDraw), parts(parts) {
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
        const double cpu = threadCpuSeconds();
        if (parts)
            drawInParts(app, *parts);
        else
            app.draw();
        drawSeconds += finishedSince(t); // the draw's GPU work belongs to the draw
        drawCpuSeconds += threadCpuSeconds() - cpu;
    }
    ofxQuilApp& app;
    bool withDraw;
    DrawParts* parts;
    double updateSeconds = 0, drawSeconds = 0, drawCpuSeconds = 0;
};

void runFrames(benchmark::State& state, const char* video, bool withDraw, bool split = false,
               bool objects = false) {
    auto* window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
    auto app = std::make_unique<ofxQuilApp>();
    app->setup();
    const TuioSink sink;
    if (!sink.target(*app)) {
        state.SkipWithError("no loopback port for the TUIO sent");
        return;
    }
    // The marker branch as an operator runs it: 2D objects on, markers painted over.
    app->enable_tuio_2d_object.set(objects);
    app->ar_stealth.enable.set(objects);
    // No forced background capture during the run: it is a start-up transient, not the steady frame.
    app->bg_learn_start_ms = std::numeric_limits<int32_t>::max();
    app->video_path.set(video);
    {
        Driver warm(*app, withDraw, nullptr);
        for (int i = 0; i < 30; ++i)
            window->runOnePass();
    }
    if (!app->filters.resultTexture.isAllocated()) {
        state.SkipWithError("the sample video gave no input");
        return;
    }
    DrawParts parts;
    Driver driver(*app, withDraw, split ? &parts : nullptr);
    const long faultsBefore = threadMinorFaults();
    for (auto _ : state)
        window->runOnePass();
    const double n = double(state.iterations());
    state.counters["minor_faults_per_frame"] = double(threadMinorFaults() - faultsBefore) / n;
    state.counters["update_ms"] = driver.updateSeconds / n * 1e3;
    state.counters["update_fps"] = n / driver.updateSeconds;
    if (withDraw) {
        state.counters["draw_ms"] = driver.drawSeconds / n * 1e3;
        state.counters["draw_share"] = driver.drawSeconds / driver.updateSeconds;
        state.counters["draw_cpu_ms"] = driver.drawCpuSeconds / n * 1e3;
    }
    if (split && parts.texturesFrames && parts.overlaysFrames && parts.restFrames) {
        const double textures = parts.textures / double(parts.texturesFrames);
        const double throughOverlays = parts.throughOverlays / double(parts.overlaysFrames);
        const double rest = parts.rest / double(parts.restFrames);
        const double update = driver.updateSeconds / n;
        state.counters["before_draw_ms"] = parts.beforeDraw / n * 1e3;
        state.counters["input_ms"] = parts.input / n * 1e3;
        state.counters["textures_ms"] = textures * 1e3;
        state.counters["overlays_ms"] = (throughOverlays - textures) * 1e3;
        state.counters["gui_ms"] = (rest - throughOverlays) * 1e3;
        state.counters["gui_render_again_ms"] = parts.guiRenderAgain / n * 1e3;
        // What the draw costs beyond the input choice it must make, against the update.
        state.counters["draw_no_input_ms"] = rest * 1e3;
        state.counters["draw_no_input_share"] = rest / update;
        state.counters["draw_calls"] = double(parts.rendererDrawCalls) / n;
    }
    state.counters["blobs"] = double(app->blob_tracker.blobs.size());
    if (objects) state.counters["objects"] = double(app->object_tracker.blobs.size());
    app->exit();
}

double secondsOf(const std::function<void()>& step, int times) {
    const auto t = Clock::now();
    for (int i = 0; i < times; ++i)
        step();
    return finishedSince(t) / times;
}

// The marker branch alone on one frame of ten markers: detect_ar_objects with stealth (grey pass,
// read-back, detection, records, stealth image); then, in the same run, its parts: without stealth,
// the read-back alone and the detection alone.
void BM_MarkerBranch640x480TenMarkers(benchmark::State& state) {
    auto* window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
    auto app = std::make_unique<ofxQuilApp>();
    app->setup();
    const TuioSink sink;
    if (!sink.target(*app)) {
        state.SkipWithError("no loopback port for the TUIO sent");
        return;
    }
    app->bg_learn_start_ms = std::numeric_limits<int32_t>::max();
    app->enable_tuio_2d_object.set(true);
    app->ar_stealth.enable.set(true);
    app->video_path.set(QUIL_BENCH_MARKERS);
    {
        Driver warm(*app, false, nullptr);
        for (int i = 0; i < 30; ++i)
            window->runOnePass();
    }
    const ofTexture input = app->test_video.getTexture();
    if (!input.isAllocated()) {
        state.SkipWithError("the marker video gave no input");
        return;
    }
    std::vector<koBlob> records;
    auto branch = [&] {
        records.clear();
        ofTexture in = input;
        benchmark::DoNotOptimize(app->detect_ar_objects(records, in));
    };
    for (auto _ : state) {
        branch();
        glFinish();
    }
    const double withStealth = secondsOf(branch, 30);
    state.counters["markers"] = double(records.size());
    app->ar_stealth.enable.set(false);
    const double withoutStealth = secondsOf(branch, 30);
    const double readBack =
        secondsOf([&] { read_texture_to_pixels(app->luminance_fbo.getTexture(), app->ar_pixels); }, 30);
    const double detection = secondsOf([&] { app->ar_toolkit->detect(app->ar_pixels); }, 30);
    state.counters["branch_ms"] = withStealth * 1e3;
    state.counters["stealth_ms"] = (withStealth - withoutStealth) * 1e3;
    state.counters["read_back_ms"] = readBack * 1e3;
    state.counters["detection_ms"] = detection * 1e3;
    state.counters["grey_and_records_ms"] = (withoutStealth - readBack - detection) * 1e3;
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
// The draw in its parts; this draw flushes inside and renders the panels twice, so its draw_ms is not
// the frame's: the whole frame's is above.
void BM_DrawParts1280x640Window640x480Input(benchmark::State& state) {
    runFrames(state, QUIL_SAMPLE_VIDEO, true, true);
}
// The whole update with 2D objects on (and stealth) on ten markers: compare the marker branch above.
void BM_Update640x480TenMarkersWith2dObjects(benchmark::State& state) {
    runFrames(state, QUIL_BENCH_MARKERS, false, false, true);
}
BENCHMARK(BM_Update640x480)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_MarkerBranch640x480TenMarkers)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Update640x480TenMarkersWith2dObjects)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Update1280x720)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WholeFrame1280x640Window640x480Input)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DrawParts1280x640Window640x480Input)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    keep_frame_memory_in_heap(); // as the program entry does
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
