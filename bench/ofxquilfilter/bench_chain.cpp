// Time of one ProcessFiltersT::process with the default parameters, on the compute path (with and
// without joined passes) and on the fragment programs alone, on Mesa's software rasteriser
// through the headless EGL context, against the same operations on 8-bit images with OpenCV:
// grey, running average, subtract, the three separable box means of the defaults (smooth 4,
// high-pass 10, noise 3) with the window cut at the border, the high-pass subtract, amplify and
// threshold. Prints chain / CPU per size and the chain's frame-buffer allocations after the first
// frame (0 expected at a constant size), then the wall time of each pass of the default process
// (stages that run inside another's pass share its row), of each such stage alone, and the fixed
// cost of a pass (an empty program, a bare clear) at both sizes.
#include "ImageFilterCompute.h"
#include "ProcessFiltersGPU.h"
#include "gl_test_context.h"

#include "ofEvents.h"
#include "ofGLProgrammableRenderer.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

namespace {

// A noisy background with a bright square moving across it: every stage has work to do.
std::vector<uint8_t> frameRGBA(int w, int h, int frame) {
    std::mt19937 rng{static_cast<unsigned>(frame)};
    std::vector<uint8_t> px(size_t(w) * h * 4);
    int sx = (frame * 7) % (w - 40), sy = h / 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t v = uint8_t(60 + (rng() & 15));
            if (x >= sx && x < sx + 40 && y >= sy && y < sy + 40) v = 200;
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    return px;
}

bool ensureGl() {
    static bool ok = [] {
        const auto& info = quiltest::glContext();
        if (!info.ok) std::fprintf(stderr, "no GL context: %s\n", info.error.c_str());
        return info.ok;
    }();
    if (ok) {
        quiltest::glContext();
        ofSetupGLForTests(640, 480);
        ofDisableArbTex();
    }
    return ok;
}

int chainAllocations(ProcessFiltersGPU& c) {
    int n = 0;
    for (auto* slot :
         {&c.flipFilter, &c.learnFilter, &c.bgCaptureFilter, &c.bgCaptureAccumFilter, &c.bgFromAccumFilter,
          &c.accumFromLearnFilter, &c.subtractFilter, &c.smoothBlurH, &c.highpassBlurH, &c.noiseBlurH,
          &c.smoothBlurV, &c.highpassBlurV, &c.noiseBlurV, &c.amplifyFilter, &c.adaptiveThresholdFilter,
          &c.thresholdFilter, &c.foregroundHoldFilter}) {
        n += std::static_pointer_cast<ImageFilterGPU>(*slot)->allocationCount;
    }
    return n;
}

// range(2): 1 adaptive threshold with "Image Threshold" range(3). useCompute: the compute path (the
// default where the context has compute), else fragment programs only; joins: passes run the
// pointwise stages after them inside their own dispatch.
void runChain(benchmark::State& state, bool useCompute, bool joins = true) {
    if (!ensureGl()) {
        state.SkipWithError("no GL context");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    ProcessFiltersGPU chain(useCompute);
    chain.schedule.joinPasses = joins;
    if (state.range(2) != 0) {
        chain.dynamicThreshold.set(true);
        chain.imageThreshold.set(int(state.range(3)));
    }
    ofTexture inputs[2];
    for (int i = 0; i < 2; ++i) {
        inputs[i].allocate(w, h, GL_RGBA8);
        inputs[i].loadData(frameRGBA(w, h, i * 13).data(), w, h, GL_RGBA);
    }
    chain.process(inputs[0]);
    glFinish();
    const int afterFirst = chainAllocations(chain);
    int i = 0;
    for (auto _ : state) {
        ofEvents().notifyDraw();
        chain.process(inputs[++i & 1]);
        glFinish();
    }
    state.counters["allocs_after_first"] = chainAllocations(chain) - afterFirst;
}

void BM_Chain(benchmark::State& state) {
    runChain(state, true);
}
void BM_ChainFragment(benchmark::State& state) {
    runChain(state, false);
}
void BM_ChainWithoutJoins(benchmark::State& state) {
    runChain(state, true, false);
}

struct CpuChain {
    int w, h;
    cv::Mat grey, background, learned, difference, smooth, blurred, highpass8, noise, amplified, result;
    std::map<int, cv::Mat> inverseCount; // per half window: 1 / number of texels inside the image

    CpuChain(int w, int h) : w(w), h(h) {}

    const cv::Mat& inverseCountFor(int half) {
        auto it = inverseCount.find(half);
        if (it != inverseCount.end()) return it->second;
        cv::Mat ones(h, w, CV_32F, cv::Scalar(1)), count;
        cv::boxFilter(ones, count, CV_32F, cv::Size(2 * half + 1, 2 * half + 1), cv::Point(-1, -1), false,
                      cv::BORDER_CONSTANT);
        cv::Mat inv;
        cv::divide(1.0, count, inv);
        return inverseCount[half] = inv;
    }
    // Box mean over the texels inside the image, as the blur programs take it.
    void boxMean(const cv::Mat& src, cv::Mat& dst, int half) {
        cv::boxFilter(src, dst, CV_32F, cv::Size(2 * half + 1, 2 * half + 1), cv::Point(-1, -1), false,
                      cv::BORDER_CONSTANT);
        cv::multiply(dst, inverseCountFor(half), dst);
    }
    void process(const cv::Mat& rgba) {
        cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
        if (background.empty()) grey.copyTo(background);
        cv::addWeighted(grey, 0.001, background, 0.999, 0.0, learned);
        cv::subtract(grey, background, difference); // saturates at 0
        boxMean(difference, smooth, 4);             // levels as float
        boxMean(smooth, blurred, 10);
        cv::subtract(smooth, blurred, blurred);
        blurred.convertTo(highpass8, CV_8U); // the 8-bit high-pass difference
        boxMean(highpass8, noise, 3);
        cv::multiply(noise, noise, amplified, 300.0 / 128.0, CV_8U); // v^2 * amp / 128, saturated
        cv::threshold(amplified, result, 20, 255, cv::THRESH_BINARY);
    }
};

void BM_Cpu(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    cv::Mat inputs[2];
    std::vector<uint8_t> px[2];
    for (int i = 0; i < 2; ++i) {
        px[i] = frameRGBA(w, h, i * 13);
        inputs[i] = cv::Mat(h, w, CV_8UC4, px[i].data());
    }
    CpuChain cpu(w, h);
    cpu.process(inputs[0]);
    int i = 0;
    for (auto _ : state) {
        cpu.process(inputs[++i & 1]);
        benchmark::DoNotOptimize(cpu.result.data);
    }
}

BENCHMARK(BM_Chain)
    ->Args({640, 480, 0, 0})
    ->Args({1280, 720, 0, 0})
    ->Args({640, 480, 1, 20})
    ->Args({640, 480, 1, 255})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChainWithoutJoins)
    ->Args({640, 480, 0, 0})
    ->Args({1280, 720, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChainFragment)
    ->Args({640, 480, 0, 0})
    ->Args({1280, 720, 0, 0})
    ->Args({640, 480, 1, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Cpu)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

// Collects the mean real time per run name so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// [SECTION] Per-stage breakdown

using Clock = std::chrono::steady_clock;

// Minimum and median wall time in ms of `f`, each run bracketed by glFinish so that only its own
// rasterisation is counted.
template <class F> std::pair<double, double> timeRuns(F&& f, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        glFinish();
        const auto start = Clock::now();
        f();
        glFinish();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2]};
}

// A stage whose program writes a constant: what a pass costs before any shading.
std::shared_ptr<ImageFilterGPU> emptyStage(int internalFormat) {
    auto stage = std::make_shared<ImageFilterGPU>(internalFormat);
    const char* vert = R"(#version 430 core
layout(location = 0) in vec3 position;
uniform mat4 modelViewProjectionMatrix;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = modelViewProjectionMatrix * vec4(position, 1.0); }
)";
    const char* frag = R"(#version 430 core
layout(location = 0) out vec3 fragColor;
void main() { fragColor = vec3(0.5); }
)";
    stage->shader.setupShaderFromSource(GL_VERTEX_SHADER, vert);
    stage->shader.setupShaderFromSource(GL_FRAGMENT_SHADER, frag);
    stage->shader.linkProgram();
    stage->loaded = stage->shader.isLinked();
    return stage;
}

// Times every pass of one default process on its own, in chain order, and the fixed costs of a pass.
void printStageBreakdown(int w, int h, int runs) {
    if (!ensureGl()) return;
    ProcessFiltersGPU c;
    ofTexture input;
    input.allocate(w, h, GL_RGBA8);
    input.loadData(frameRGBA(w, h, 0).data(), w, h, GL_RGBA);
    c.process(input);
    c.process(input);
    const ofTexture none;
    ofTexture difference = c.subtractFilter->apply(c.flipped, c.background);
    ofTexture smoothH = c.smoothBlurH->apply(difference, none);
    ofTexture foreground = c.smoothBlurV->apply(smoothH, none);
    ofTexture blurH = c.highpassBlurH->apply(foreground, none);
    ofTexture blurred = c.highpassBlurV->apply(blurH, none);
    ofTexture hpDiff = c.subtractFilter->apply(foreground, blurred);
    ofTexture noiseH = c.noiseBlurH->apply(hpDiff, none);
    ofTexture highpassed = c.noiseBlurV->apply(noiseH, none);
    ofTexture amplified = c.amplifyFilter->apply(highpassed, none);
    ofTexture hpDiffInput = foreground; // the subtract stage's own texture must not be its input
    if (!c.smoothEnable.get()) hpDiffInput = c.foregroundHoldFilter->apply(difference, none);
    // Each row's passes are recorded and run as in a process, so that joined stages share one pass.
    struct Row {
        const char* name;
        bool inDefaultProcess;
        std::function<void()> pass;
    };
    auto empty8 = emptyStage(GL_R8), empty32 = emptyStage(GL_R32F);
    ofFbo clearOnly;
    clearOnly.allocate(w, h, GL_R8);
    std::vector<Row> rows = {
        {"flip + subtract, one pass", true,
         [&] { c.subtractFilter->apply(c.flipFilter->apply(input, none), c.background); }},
        {"smoothBlurH (4)", true, [&] { c.smoothBlurH->apply(difference, none); }},
        {"smoothBlurV (4)", true, [&] { c.smoothBlurV->apply(smoothH, none); }},
        {"highpassBlurH (10)", true, [&] { c.highpassBlurH->apply(foreground, none); }},
        {"highpassBlurV (10) + subtract", true,
         [&] { c.subtractFilter->apply(hpDiffInput, c.highpassBlurV->apply(blurH, none)); }},
        {"noiseBlurH (3)", true, [&] { c.noiseBlurH->apply(hpDiff, none); }},
        {"noiseBlurV (3) + amp + thr", true,
         [&] {
             c.thresholdFilter->apply(c.amplifyFilter->apply(c.noiseBlurV->apply(noiseH, none), none), none);
         }},
        {"[flip]", false, [&] { c.flipFilter->apply(input, none); }},
        {"[subtract (background)]", false, [&] { c.subtractFilter->apply(c.flipped, c.background); }},
        {"[highpassBlurV (10)]", false, [&] { c.highpassBlurV->apply(blurH, none); }},
        {"[subtract (high-pass)]", false, [&] { c.subtractFilter->apply(hpDiffInput, blurred); }},
        {"[noiseBlurV (3)]", false, [&] { c.noiseBlurV->apply(noiseH, none); }},
        {"[amplify]", false, [&] { c.amplifyFilter->apply(highpassed, none); }},
        {"[threshold]", false, [&] { c.thresholdFilter->apply(amplified, none); }},
        {"[adaptiveThreshold 21x21]", false, [&] { c.adaptiveThresholdFilter->apply(amplified, none); }},
        {"[learn]", false, [&] { c.learnFilter->apply(c.flipped, c.backgroundAccum); }},
        {"[copy R8 -> R16]", false, [&] { c.bgCaptureAccumFilter->apply(c.background, none); }},
        {"[empty pass R8]", false, [&] { empty8->apply(c.flipped, none); }},
        {"[empty pass R32F]", false, [&] { empty32->apply(c.flipped, none); }},
        {"[begin + clear + end R8]", false,
         [&] {
             clearOnly.begin(true);
             ofClear(0, 0);
             clearOnly.end();
         }},
        {"[glFinish alone]", false, [] {}},
        {"whole process", false, [&] { c.process(input); }},
    };
    std::printf("\nPer-pass wall time at %d x %d (glFinish around each, %d runs; rows in [] are not "
                "passes of the default process):\n",
                w, h, runs);
    double sumMin = 0;
    for (const auto& row : rows) {
        auto [mn, med] = timeRuns(
            [&] {
                c.schedule.begin();
                row.pass();
                c.schedule.run();
            },
            runs);
        if (row.inDefaultProcess) sumMin += mn;
        std::printf("  %-30s min %7.3f ms  median %7.3f ms\n", row.name, mn, med);
    }
    std::printf("  %-30s min %7.3f ms\n", "sum of default passes", sumMin);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* path : {"BM_Chain", "BM_ChainFragment"}) {
        for (const char* size : {"640/480", "1280/720"}) {
            auto g = reporter.times.find(std::string(path) + "/" + size + "/0/0/real_time");
            auto c = reporter.times.find(std::string("BM_Cpu/") + size + "/real_time");
            if (g != reporter.times.end() && c != reporter.times.end() && c->second > 0) {
                std::printf("%s %s: chain %.3f ms, CPU %.3f ms, chain / CPU = %.2f\n",
                            path[8] ? "fragment" : "compute", size, g->second, c->second,
                            g->second / c->second);
            }
        }
    }
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}})
        printStageBreakdown(w, h, 40);
    benchmark::Shutdown();
    return 0;
}
