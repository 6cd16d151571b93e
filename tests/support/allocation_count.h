#pragma once
// Heap allocations counted for tests and benchmarks that hold code to "allocates nothing". Linking the
// `allocation_count` library replaces the global operator new and delete of the executable (over
// malloc and free) with a pair that counts every allocation, per thread and for the whole process.
//
// Not under AddressSanitizer: its own operator new serves the variants not replaced here (nothrow,
// arrays, aligned), and memory from those would reach our delete, a mismatch it reports. There
// nothing is replaced, nothing is counted and `kCounting` is false.
#include <cstdint>

namespace allocation_count {

#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kCounting = false;
#else
inline constexpr bool kCounting = true;
#endif

// Allocations this thread made since it started: other threads (Mesa's, a test's receiver) never count.
int64_t onThisThread();
// Allocations of every thread since the process started.
int64_t inProcess();

// Allocations this thread makes while f runs.
template <class F> int64_t during(F&& f) {
    const int64_t before = onThisThread();
    f();
    return onThisThread() - before;
}

} // namespace allocation_count
