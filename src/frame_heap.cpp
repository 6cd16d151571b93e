#include "frame_heap.h"

#include <malloc.h>

namespace {

// glibc's own ceiling for its sliding mmap threshold on 64 bits: frame-sized buffers (OpenCV's bordered
// image copy in findContours, video frames) come from the heap and are reused instead of mapped anew.
constexpr int kMmapThreshold = 32 << 20;
// Twice that, as the sliding scheme keeps them: the heap's top holds up to 64 MiB free, far over the
// 4 to 6 MiB of 64 KiB blocks the GL driver takes and frees in a frame of 400 to 900 records.
constexpr int kTrimThreshold = 64 << 20;

} // namespace

void keep_frame_memory_in_heap() {
    // Set, they stop glibc sliding both: under the sliding trim threshold each frame's freed blocks went
    // back to the system and faulted in again. Under AddressSanitizer its own allocator serves malloc.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}
