/*
 * Unless built with AddressSanitizer, replaces the global operator new so that each allocation
 * increments a per-thread count and a process-wide atomic count. Memory comes from malloc: a zero
 * size asks for one byte, failure throws bad_alloc, and both forms of delete free.
 */
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local int64_t thisThread = 0;
std::atomic<int64_t> process{0};
} // namespace

namespace allocation_count {
int64_t onThisThread() {
    return thisThread;
}
int64_t inProcess() {
    return process.load(std::memory_order_relaxed);
}
} // namespace allocation_count

#ifndef __SANITIZE_ADDRESS__
void* operator new(std::size_t size) {
    ++thisThread;
    process.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif
