// Costs of the per-frame tracking path: the tracker step, the contour finder (read-back and find) and
// building plus sending one TUIO bundle. "allocs" counts heap allocations per iteration.
#include "BlobTracker.h"
#include "ContourFinder.h"
#include "allocation_count.h"
#include "gl_test_context.h"
#include "koTUIO.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Blobs sit on a grid of 40 per row, 15 pixels apart, with jitter on x only: k = 41 gives x = 25 +
// jitter, y = 25; its 8 points run along one horizontal line.
koBlob record(int k, float jitter) {
    koBlob b;
    const float x = 10 + static_cast<float>(k % 40) * 15 + jitter;
    const float y = 10 + static_cast<float>(k / 40) * 15;
    b.centroid.set(x, y, 0);
    b.rotatedRect.set(x, y, 6, 6);
    b.area = 36;
    for (int p = 0; p < 8; ++p)
        b.points.emplace_back(x + p, y, 0);
    b.numPoints = 8;
    return b;
}

// Allocations since before, divided by the iteration count through kAvgIterations.
void countAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocation_count::inProcess() - before),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_Track(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<koBlob> frames[2];
    for (int k = 0; k < n; ++k) {
        frames[0].push_back(record(k, 0));
        frames[1].push_back(record(k, 1));
    }
    BlobTracker tracker;
    uint64_t now = 1000000;
    // Three untimed steps use frames 0, 1, 0, each 16 time units apart, so the tracker already
    // holds state when timing starts.
    for (int warm = 0; warm < 3; ++warm)
        tracker.track(frames[warm % 2], now += 16);
    int f = 0;
    const int64_t before = allocation_count::inProcess();
    for (auto _ : state)
        tracker.track(frames[f ^= 1], now += 16);
    countAllocations(state, before);
    state.SetComplexityN(n);
}
// Complexity() fits the times against the n given to SetComplexityN.
BENCHMARK(BM_Track)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

// Regions of 7 x 7 pixels spread over a 640 x 480 image.
cv::Mat regions(int n) {
    // Squares of 7 pixels on a 15-pixel pitch leave an 8-pixel gap, so each is a separate region;
    // 500 regions reach row 12, y = 5 + 12 x 15 = 185.
    cv::Mat m = cv::Mat::zeros(480, 640, CV_8UC1);
    for (int k = 0; k < n; ++k)
        cv::rectangle(m, cv::Rect(5 + (k % 40) * 15, 5 + (k / 40) * 15, 7, 7), cv::Scalar(255), cv::FILLED);
    return m;
}

void BM_FinderUpdate(benchmark::State& state) {
    if (!quiltest::glContext().ok) {
        state.SkipWithError("no EGL context");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    cv::Mat m = regions(n);
    ofTexture texture;
    texture.loadData(m.data, m.cols, m.rows, GL_RED);
    ContourFinder finder;
    // First update runs untimed, so the timed loop and allocation count start after it.
    finder.update(texture);
    const int64_t before = allocation_count::inProcess();
    for (auto _ : state)
        benchmark::DoNotOptimize(finder.update(texture));
    countAllocations(state, before);
    // Checked after timing: the finder must report exactly n blobs, or the run is marked as an
    // error.
    if (finder.blobs.size() != static_cast<std::size_t>(n)) state.SkipWithError("wrong region count");
}
BENCHMARK(BM_FinderUpdate)->Arg(10)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_FinderFindOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cv::Mat m = regions(n);
    ContourFinder finder;
    for (auto _ : state)
        benchmark::DoNotOptimize(finder.find(m));
}
BENCHMARK(BM_FinderFindOnly)->Arg(10)->Arg(500)->Unit(benchmark::kMicrosecond);

// A bound socket nobody reads: the kernel drops what does not fit, the sender's cost is unchanged.
struct Sink {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    Sink() {
        // Zeroed address means port 0, so bind lets the kernel choose a free port, which
        // getsockname then reads back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Sink() { ::close(fd); }
};

void BM_SendBlobs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::map<int, koBlob> blobs;
    for (int k = 0; k < n; ++k) {
        koBlob b = record(k, 0);
        b.id = 200 + k;
        blobs[b.id] = b;
    }
    Sink sink;
    koTUIO tuio;
    tuio.setup("127.0.0.1", sink.port);
    tuio.setSize(640, 2000); // every record inside the hot area
    // One untimed send first, so the allocation count covers steady-state bundles only.
    tuio.sendBlobs(blobs);
    const int64_t before = allocation_count::inProcess();
    for (auto _ : state)
        tuio.sendBlobs(blobs);
    countAllocations(state, before);
    state.SetComplexityN(n);
}
BENCHMARK(BM_SendBlobs)->Arg(100)->Arg(800)->Arg(3000)->Complexity();

} // namespace

BENCHMARK_MAIN();
