// One pass of the main loop with no application work: update and draw events, renderer start and
// finish, swap and poll, on a hidden 1280 x 640 window with vertical sync off. Run under
// `xvfb-run -a bench_of_loop`; without a display it says so and does nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"

namespace {

void BM_EmptyPass(benchmark::State& state) {
    auto* window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
    for (auto _ : state)
        window->runOnePass();
    state.counters["frames"] = double(ofGetFrameNum());
}
BENCHMARK(BM_EmptyPass)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::puts("bench_of_loop: no X display (DISPLAY unset); run it under xvfb-run -a. Skipped.");
        return 0;
    }
    ofGLWindowSettings settings;
    settings.width = 1280;
    settings.height = 640;
    settings.visible = false;
    settings.setGLVersion(4, 3);
    auto window = ofCreateWindow(settings);
    ofSetVerticalSync(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
