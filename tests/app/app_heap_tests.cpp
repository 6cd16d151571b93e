// The heap as the program entry sets it: megabytes of 64 KiB blocks taken and freed every frame at the
// top of the heap (as the GL driver does for hundreds of records), and a 4K frame's buffer, stay in the
// heap, so the frames after the first neither give memory back to the system nor fault it in again.
// Each test runs in a process of its own, so the heap starts with glibc's defaults.
#include "frame_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// What a frame takes and frees: `count` blocks of `size` bytes.
struct FrameShape {
    const char* name;
    std::size_t size;
    std::size_t count;
};

} // namespace

TEST(FrameHeap, WhatAFrameFreesIsReusedByTheNextWithoutFaults) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's allocator serves malloc here: glibc's heap settings do not apply";
#endif
    keep_frame_memory_in_heap();
    const FrameShape shapes[] = {
        // The GL driver's blocks for hundreds of records, all at the top of the heap once freed.
        {.name = "256 blocks of 64 KiB", .size = 64 << 10, .count = 256},
        // A 4K frame's BGR pixels: larger than all the heap holds free, so new memory each time unless it
        // comes from the heap.
        {.name = "a buffer of 24 MiB", .size = 3840 * 2160 * 3, .count = 1},
    };
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    for (const FrameShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<void*> blocks(shape.count);
        const auto frame = [&] {
            for (void*& b : blocks) {
                b = std::malloc(shape.size);
                ASSERT_NE(b, nullptr);
                for (std::size_t at = 0; at < shape.size; at += page) // written, so every block is kept
                    static_cast<volatile char*>(b)[at] = 1;
            }
            for (void* b : blocks)
                std::free(b);
        };
        frame();
        const std::size_t heap = mallinfo2().arena;
        EXPECT_GE(heap, shape.size * shape.count) << "the blocks came from the heap";

        const long before = threadMinorFaults();
        constexpr int kFrames = 10;
        for (int i = 0; i < kFrames; ++i)
            frame();
        const long faults = threadMinorFaults() - before;
        EXPECT_EQ(mallinfo2().arena, heap) << "the heap gave memory back to the system";
        // Handed back or mapped anew, each frame would fault in all of its thousands of pages again.
        EXPECT_LT(faults, long(kFrames) * 16) << faults << " minor faults over " << kFrames << " frames";
    }
}
