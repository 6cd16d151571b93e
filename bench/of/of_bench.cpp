// Renderer costs on the headless EGL context (llvmpipe: times scale with cores).
// Counters per iteration: draw_calls, buffer_allocs (after a warm-up frame, expected 0).
#include "gl_test_context.h"

#include "ofFbo.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofTexture.h"

#include "koBlob.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

bool setUp(benchmark::State& state) {
    if (!quiltest::glContext().ok) {
        state.SkipWithError("no headless GL context");
        return false;
    }
    ofSetupGLForTests(1280, 640);
    ofDisableArbTex();
    return true;
}

void drawInto(ofFbo& fbo, const ofTexture& tex) {
    fbo.begin();
    tex.draw(0, 0, fbo.getWidth(), fbo.getHeight());
    fbo.end();
}

// One full-screen textured draw (R8 source 1280 x 640) into an RGBA8 FBO of the window's size.
void BM_FullScreenTexturedDraw(benchmark::State& state) {
    if (!setUp(state)) return;
    std::vector<unsigned char> bytes(1280 * 640);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 31);
    ofTexture tex;
    tex.allocate(1280, 640, GL_R8);
    tex.loadData(bytes.data(), 1280, 640, GL_RED);
    ofFbo fbo;
    fbo.allocate(1280, 640, GL_RGBA8);
    drawInto(fbo, tex); // warm-up: first use of the program and buffers
    glFinish();
    auto& renderer = *ofGetGLRenderer();
    renderer.resetStats();
    for (auto _ : state) {
        drawInto(fbo, tex);
        glFinish();
    }
    const double n = double(state.iterations());
    state.counters["draw_calls"] = double(renderer.getStats().drawCalls) / n;
    state.counters["buffer_allocs"] = double(renderer.getStats().bufferAllocations);
}
BENCHMARK(BM_FullScreenTexturedDraw)->Unit(benchmark::kMillisecond);

// A frame of many small draws (rectangles, lines, text, textures): the renderer must not allocate GPU
// buffers once the first frame has run.
void BM_SettledFrameAllocatesNoBuffers(benchmark::State& state) {
    if (!setUp(state)) return;
    ofTexture tex;
    tex.allocate(64, 64, GL_R8);
    ofFbo fbo;
    fbo.allocate(640, 320, GL_RGBA8);
    auto frame = [&] {
        fbo.begin();
        ofClear(0, 0);
        for (int i = 0; i < 50; ++i) {
            ofDrawRectangle(float(i), float(i), 10, 10);
            ofDrawLine(0, 0, float(i), 100);
            tex.draw(float(i * 5), 0, 32, 32);
        }
        ofDrawBitmapString("sid: 207 cid: 0 (12.3, 7.0, 0.0)", 10, 100);
        fbo.end();
    };
    frame();
    auto& renderer = *ofGetGLRenderer();
    renderer.resetStats();
    for (auto _ : state) {
        frame();
        glFinish();
    }
    const double n = double(state.iterations());
    state.counters["draw_calls"] = double(renderer.getStats().drawCalls) / n;
    state.counters["buffer_allocs"] = double(renderer.getStats().bufferAllocations);
}
BENCHMARK(BM_SettledFrameAllocatesNoBuffers)->Unit(benchmark::kMillisecond);

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The debug view's overlay of 1000 tracked records in one batch (box, cross, contour, two labels
// each). cpu_ms: the main thread's share, what the batch's bookkeeping adds to.
void BM_BatchedRecordsOverlay(benchmark::State& state) {
    if (!setUp(state)) return;
    std::vector<koBlob> records(1000);
    for (size_t i = 0; i < records.size(); ++i) {
        koBlob& b = records[i];
        const float x = float(i % 40) * 32 + 16, y = float(i / 40) * 25 + 12;
        b.rotatedRect = ofRectangle(x, y, 20, 12);
        b.angle = 0.1f * float(i % 7);
        b.centroid = ofVec3f(x, y, 0);
        b.id = int32_t(200 + i);
        for (int k = 0; k < 12; ++k)
            b.points.push_back(
                ofVec3f(x + 8 * std::cos(0.5f * float(k)), y + 6 * std::sin(0.5f * float(k)), 0));
        b.numPoints = int32_t(b.points.size());
    }
    ofFbo fbo;
    fbo.allocate(1280, 640, GL_RGBA8);
    auto& renderer = *ofGetGLRenderer();
    auto frame = [&] {
        fbo.begin();
        ofClear(0, 0);
        renderer.beginBatch();
        for (const koBlob& b : records)
            b.draw(0, 0, 1280, 640, 1280, 640);
        renderer.endBatch();
        fbo.end();
    };
    frame();
    glFinish();
    renderer.resetStats();
    double cpu = 0;
    for (auto _ : state) {
        const double t = threadCpuSeconds();
        frame();
        cpu += threadCpuSeconds() - t;
        glFinish();
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = cpu / n * 1e3;
    state.counters["draw_calls"] = double(renderer.getStats().drawCalls) / n;
    state.counters["buffer_allocs"] = double(renderer.getStats().bufferAllocations);
}
BENCHMARK(BM_BatchedRecordsOverlay)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
