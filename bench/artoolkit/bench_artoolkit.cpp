// Marker detection per frame through the wrapper, against OpenCV's own cv::threshold + cv::findContours
// on the same frame, timed alternately in one loop so both see the same machine load.
// Counters: detect_ms and opencv_ms per frame, ratio = detect / opencv, allocs per settled detection.
#include "allocation_count.h"
#include "marker_scene.h"
#include "ofxARToolKit5.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <vector>

namespace {

// `count` 3x3 markers on a grid over a lightly noised, blurred frame.
cv::Mat scene(int w, int h, int count) {
    // A light grey background (225); the markers are drawn on top of it.
    cv::Mat frame(h, w, CV_8UC1, cv::Scalar(225));
    if (count > 0) {
        int cols = 1;
        // Uses the fewest columns whose grid, with rows taken from the frame's aspect, holds
        // `count`. For 640 x 480 and 10 markers: 3 columns fit 9, so 4 columns and (10+3)/4 = 3
        // rows. That gives cells of 160 x 160 and a half-size of 48.
        while (cols * ((cols * h + w - 1) / w) < count)
            ++cols;
        const int rows = (count + cols - 1) / cols;
        const float cw = float(w) / cols, ch = float(h) / rows;
        // 0.3 of the smaller cell side keeps each square inside its cell.
        const float half = 0.3f * std::min(cw, ch);
        for (int k = 0; k < count; ++k) {
            const float cx = cw * (k % cols + 0.5f), cy = ch * (k / cols + 0.5f);
            // Marker codes cycle through 0 to 63. The value passed after `half` runs from -20 to
            // 19, so neighbours differ.
            markertest::place(frame, AR_MATRIX_CODE_3x3, k % 64,
                              markertest::squareAt(cx, cy, half, float(k * 17 % 40) - 20), 128, 24);
        }
    }
    markertest::blur(frame, 0.8);
    markertest::noise(frame, 4);
    return frame;
}

void BM_Detect(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), count = int(state.range(2));
    cv::Mat frame = scene(w, h, count);
    ofPixels pixels;
    // The pixels point at `frame`'s bytes, so `frame` must outlive every detect below.
    pixels.setFromExternalPixels(frame.data, size_t(w), size_t(h), OF_PIXELS_GRAY);
    ofSetLogLevel(OF_LOG_WARNING);
    ofxARToolKit5 ar;
    std::fflush(stdout);
    if (!ar.setup(w, h)) {
        state.SkipWithError("setup failed");
        return;
    }
    // Untimed detections, so the counted allocations and times are those of a settled detector.
    for (int k = 0; k < 5; ++k)
        ar.detect(pixels); // settle the buffers
    // Skips any scene the detector does not fully read, so every reported time covers all the
    // markers.
    if (int(ar.get_marker_num()) != count) {
        state.SkipWithError("not every marker found");
        return;
    }
    cv::Mat bin;
    std::vector<std::vector<cv::Point>> contours;
    // One untimed pass sizes `bin` and `contours` before the loop. With the inverted threshold,
    // pixels of 100 or less become 255.
    cv::threshold(frame, bin, 100, 255, cv::THRESH_BINARY_INV);
    cv::findContours(bin, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);

    using clock = std::chrono::steady_clock;
    clock::duration ours{}, theirs{};
    int64_t allocs = 0;
    for (auto _ : state) {
        // Allocations are counted around the detection only; the OpenCV half is left out.
        const int64_t before = allocation_count::inProcess();
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(ar.detect(pixels));
        const auto t1 = clock::now();
        allocs += allocation_count::inProcess() - before;
        cv::threshold(frame, bin, 100, 255, cv::THRESH_BINARY_INV);
        cv::findContours(bin, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        benchmark::DoNotOptimize(contours.data());
        const auto t2 = clock::now();
        // Both halves run in each iteration one after the other, so machine load falls on them
        // alike. The per-frame figures divide these sums by the iteration count.
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double n = double(state.iterations());
    const double oursMs = std::chrono::duration<double, std::milli>(ours).count() / n;
    const double theirsMs = std::chrono::duration<double, std::milli>(theirs).count() / n;
    state.counters["detect_ms"] = oursMs;
    state.counters["opencv_ms"] = theirsMs;
    // Above 1 means the detection takes longer than threshold plus contours.
    state.counters["ratio"] = oursMs / theirsMs;
    state.counters["allocs"] = double(allocs) / n;
    state.counters["markers"] = double(ar.get_marker_num());
}

// Each case is width, height and marker count, with 0, 10 and 50 markers on two frame sizes.
BENCHMARK(BM_Detect)
    ->ArgNames({"w", "h", "markers"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 10})
    ->Args({640, 480, 50})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 10})
    ->Args({1280, 720, 50})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
