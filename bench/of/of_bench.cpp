// Renderer costs on the headless EGL context (llvmpipe: times scale with cores).
// Counters per iteration: draw_calls, buffer_allocs (after a warm-up frame, expected 0).
#include "gl_test_context.h"

#include "ofFbo.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofTexture.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
