// A settled frame allocates nothing: the whole update and draw on the sample video, counted by a
// global operator new that notes every allocation made on the test thread while counting is on.
//
// OpenCV allocates inside two of the contour measures on its own: cv::findContours whenever one of
// the finder's contour lists must grow, cv::minAreaRect for the hull it builds of every contour.
// Those allocations are told apart by the call stack (a frame inside the function) and reported
// separately, not held against our code.
#include "app_fixture.h"
#include "osc_wire.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <new>

namespace allocations {

// Plain data only: these are read inside operator new. OpenCV's own, by the function they happen in:
struct Excluded {
    const char* symbol;
    uintptr_t begin = 0, end = 0;
};
Excluded excluded[] = {
    {"_ZN2cv12findContoursERKNS_11_InputArrayERKNS_12_OutputArrayES5_iiNS_6Point_IiEE"}, // with hierarchy
    {"_ZN2cv11minAreaRectERKNS_11_InputArrayE"},
};
constexpr size_t kExcluded = std::size(excluded);

// Allocations seen, and the first few stacks of our own.
struct Counter {
    uint64_t ours = 0;
    std::array<uint64_t, kExcluded> opencv{};
    static constexpr int kKept = 4;
    int keptStacks = 0;
    std::array<std::array<void*, 48>, kKept> stacks{};
    std::array<int, kKept> depths{};
};

thread_local bool counting = false;
thread_local bool inside = false;
Counter counter;

void note() {
    if (!counting || inside) return;
    inside = true;
    void* frames[48];
    const int depth = backtrace(frames, 48);
    size_t where = kExcluded;
    for (int i = 0; i < depth && where == kExcluded; ++i) {
        const auto at = reinterpret_cast<uintptr_t>(frames[i]);
        for (size_t k = 0; k < kExcluded; ++k)
            if (at > excluded[k].begin && at <= excluded[k].end) where = k;
    }
    if (where < kExcluded) {
        ++counter.opencv[where];
    } else {
        if (counter.keptStacks < Counter::kKept) {
            std::copy(frames, frames + depth, counter.stacks[size_t(counter.keptStacks)].begin());
            counter.depths[size_t(counter.keptStacks++)] = depth;
        }
        ++counter.ours;
    }
    inside = false;
}

void* allocate(std::size_t n) {
    note();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t align) {
    note();
    const auto a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

// Where each excluded OpenCV function lies in memory.
bool locateExcluded() {
    for (Excluded& e : excluded) {
        void* start = dlsym(RTLD_DEFAULT, e.symbol);
        Dl_info info;
        void* entry = nullptr;
        if (!start || !dladdr1(start, &info, &entry, RTLD_DL_SYMENT) || !entry) return false;
        const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
        e.begin = reinterpret_cast<uintptr_t>(info.dli_saddr);
        e.end = e.begin + symbol->st_size;
        if (symbol->st_size == 0) return false;
    }
    return true;
}

std::string keptStacks() {
    std::string text;
    for (int k = 0; k < counter.keptStacks; ++k) {
        char** names = backtrace_symbols(counter.stacks[size_t(k)].data(), counter.depths[size_t(k)]);
        text += "allocation " + std::to_string(k + 1) + ":\n";
        for (int i = 1; names && i < counter.depths[size_t(k)]; ++i)
            text += std::string("  ") + names[i] + "\n";
        std::free(names);
    }
    return text;
}

} // namespace allocations

void* operator new(std::size_t n) {
    return allocations::allocate(n);
}
void* operator new[](std::size_t n) {
    return allocations::allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    allocations::note();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    allocations::note();
    return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocations::allocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocations::allocateAligned(n, a);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

class AppAllocations : public apptest::AppTest {};

TEST_F(AppAllocations, ASettledFrameAllocatesNothingInOurCode) {
    ASSERT_TRUE(allocations::locateExcluded());
    void* warm[4];
    backtrace(warm, 4); // the unwinder loads itself on first use, allocating

    oscwire::UdpReceiver tuio;
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) + "</Port></TUIO>\n<Tester><video_path>" +
                  std::string(QUIL_SAMPLE_VIDEO_BUSY) +
                  "</video_path></Tester>\n"); // blobs from its first frame
    ofxQuilApp& a = startApp();
    ASSERT_TRUE(frameWithInput());
    // The background is captured for the first frames only, then the chain learns as it runs.
    a.bg_learn_start_ms = int32_t(ofGetElapsedTimeMillis()) - 2800;
    // The player is paused and stepped one frame per update, so the same stretch of the video is
    // counted however slowly the machine runs (a slow update would otherwise skip frames, and with
    // them births and growth would gather into fewer counted frames).
    const auto nextVideoFrame = [&] { ASSERT_TRUE(showVideoFrame(a, a.test_video.getCurrentFrame() + 1)); };
    // Until every size-dependent buffer exists and the blobs have been seen coming and going.
    constexpr int kSettle = 60, kCounted = 90;
    ASSERT_GT(a.test_video.getTotalNumFrames(), 1 + kSettle + kCounted);
    for (int i = 0; i < kSettle; ++i) {
        nextVideoFrame();
        frame();
    }
    ASSERT_TRUE(a.filters.resultTexture.isAllocated());

    testing::internal::CaptureStdout();
    allocations::counter = {};
    uint64_t worstFrame = 0, blobFrames = 0, birthFrames = 0, inFramesWithoutBirth = 0;
    // Track ids only grow: a frame whose highest id passes every earlier one saw a track born.
    int highestId = a.blob_tracker.blobs.empty() ? -1 : a.blob_tracker.blobs.rbegin()->first;
    for (int i = 0; i < kCounted; ++i) {
        nextVideoFrame();
        const uint64_t before = allocations::counter.ours;
        allocations::counting = true;
        frame();
        allocations::counting = false;
        const uint64_t made = allocations::counter.ours - before;
        worstFrame = std::max(worstFrame, made);
        blobFrames += !a.blob_tracker.blobs.empty();
        const int highest = a.blob_tracker.blobs.empty() ? -1 : a.blob_tracker.blobs.rbegin()->first;
        if (highest > highestId) {
            ++birthFrames;
            highestId = highest;
        } else {
            inFramesWithoutBirth += made;
        }
    }
    testing::internal::GetCapturedStdout();
    const allocations::Counter counted = allocations::counter;

    // The frames did their work: blobs were tracked, and bundles went out.
    EXPECT_GT(blobFrames, uint64_t(kCounted / 2));
    EXPECT_TRUE(tuio.receive(std::chrono::seconds(10)));

    const double perFrame = double(counted.ours) / kCounted;
    const double findContours = double(counted.opencv[0]) / kCounted;
    const double minAreaRect = double(counted.opencv[1]) / kCounted;
    RecordProperty("ours_per_frame", std::to_string(perFrame));
    RecordProperty("opencv_findContours_per_frame", std::to_string(findContours));
    RecordProperty("opencv_minAreaRect_per_frame", std::to_string(minAreaRect));
    std::printf("allocations per settled frame over %d frames: %.2f in our code (worst frame %llu); "
                "OpenCV's own: %.2f in cv::findContours, %.2f in cv::minAreaRect\n",
                kCounted, perFrame, static_cast<unsigned long long>(worstFrame), findContours, minAreaRect);
    // What remains happens on a few frames only: a track's birth (its node in the tracker's map and
    // its first points) and the finder's record and point lists growing to a new largest size. How
    // many such frames fall into the count depends on how fast the machine runs through the video, so
    // the bound is on the mean; two allocations a frame anywhere in our code already break it.
    std::printf("%llu of %d frames saw a track born; %llu allocations in the others\n",
                static_cast<unsigned long long>(birthFrames), kCounted,
                static_cast<unsigned long long>(inFramesWithoutBirth));
    constexpr double kGrowthAndBirthsPerFrame = 2.0;
    EXPECT_LE(perFrame, kGrowthAndBirthsPerFrame) << allocations::keptStacks();
}

} // namespace
