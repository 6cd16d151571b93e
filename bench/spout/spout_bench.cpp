// One send (texture read back into shared memory) and one receive (new frame uploaded into a texture)
// of a frame through the sharing layer, both ends in this process on the headless GL context.
#include "Spout.h"
#include "ofHeadlessGL.h"
#include "test_pattern.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Sender and receiver share the name "bench" inside one process; ok is true only when creating the
// sender, one send and creating the receiver all succeed, a failing step skipping the rest.
struct Scene {
    Scene(unsigned w, unsigned h, GLenum internalFormat) : w(w), h(h) {
        // Overwrites the variable with a value holding the process id before any sender exists, so
        // benchmarks running in separate processes get different values.
        setenv("QUIL_SPOUT_PREFIX", ("qspbench" + std::to_string(getpid())).c_str(), 1);
        std::vector<uint8_t> px;
        quiltools::fillTestPattern(px, w, h, 1);
        glGenTextures(2, tex);
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The source texture takes the requested internal format (GL_R8 or GL_RGBA8) from the same
        // BGRA bytes; tex[1] is allocated without data as the receive target.
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(w), GLsizei(h), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, tex[1]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        ok = sender.CreateSender("bench", w, h, DXGI_FORMAT_B8G8R8A8_UNORM) &&
             sender.SendTexture(tex[0], GL_TEXTURE_2D, w, h, false) && receiver.CreateReceiver(name, rw, rh);
    }
    ~Scene() { glDeleteTextures(2, tex); }
    unsigned w, h;
    // Default member initializers run before the constructor body, so name, rw and rh already hold
    // their values when CreateReceiver uses them.
    GLuint tex[2] = {};
    SpoutSender sender;
    SpoutReceiver receiver;
    char name[256] = "bench";
    unsigned rw = 0, rh = 0;
    bool ok = false;
};

bool glReady() {
    // The context is requested once; a failure is printed once and every later call returns the
    // cached result.
    static const bool ready = [] {
        const ofHeadlessGLInfo& gl = ofHeadlessGLContext();
        if (gl.ok) return true;
        std::fprintf(stderr, "bench_spout: %s\n", gl.error.c_str());
        return false;
    }();
    return ready;
}

void BM_SendTexture(benchmark::State& state) {
    if (!glReady()) return state.SkipWithError("no GL context");
    // A non-zero third argument picks the GL_R8 source, as in Args({640, 480, 1}).
    Scene s(unsigned(state.range(0)), unsigned(state.range(1)), state.range(2) ? GL_R8 : GL_RGBA8);
    if (!s.ok) return state.SkipWithError("setup failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.sender.SendTexture(s.tex[0], GL_TEXTURE_2D, s.w, s.h, false));
    // Counted as 4 bytes per pixel whatever the source format: 640 x 480 x 4 = 1,228,800 bytes per
    // send.
    state.SetBytesProcessed(int64_t(state.iterations()) * s.w * s.h * 4);
}

void BM_ReceiveTexture(benchmark::State& state) {
    if (!glReady()) return state.SkipWithError("no GL context");
    Scene s(unsigned(state.range(0)), unsigned(state.range(1)), GL_RGBA8);
    if (!s.ok) return state.SkipWithError("setup failed");
    std::vector<uint8_t> px;
    quiltools::fillTestPattern(px, s.w, s.h, 2);
    for (auto _ : state) {
        state.PauseTiming(); // a new frame each time, so every receive uploads
        s.sender.SendImage(px.data(), s.w, s.h, GL_BGRA);
        state.ResumeTiming();
        s.receiver.ReceiveTexture(s.name, s.rw, s.rh, s.tex[1], GL_TEXTURE_2D, false);
        // Ends the run as an error on the first receive that reports no new frame.
        if (!s.receiver.IsFrameNew()) return state.SkipWithError("no new frame received");
        // Waits for the upload so its cost falls inside the timed part of the iteration.
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.w * s.h * 4);
}

} // namespace

BENCHMARK(BM_SendTexture)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceiveTexture)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
