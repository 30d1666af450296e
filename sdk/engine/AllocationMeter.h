#pragma once
// The memory one recognition allocates, as the diagnostics report it.
//
// The measure is the sum of two parts, both taken on the calling thread:
//  - every image buffer Leptonica allocates while the meter runs, counted
//    exactly through Leptonica's pixel memory manager (the engine installs a
//    counting allocator once; buffers are what image processing spends its
//    memory on);
//  - the growth of the rest of the heap in use over the same time (glibc's
//    mallinfo2; the sanitizer allocator's own count in sanitizer builds),
//    i.e. what the recognition keeps: its result, its strings.
// Allocations that are freed again outside image buffers (temporaries of the
// decoder) are not seen. Another thread allocating at the same time can add to
// the second part; the first part is per thread.

#include <cstdint>

namespace tescaro::engine {

// Makes Leptonica allocate image buffers through the counting allocator. Once
// per process; later calls do nothing. The allocator is malloc/free, so
// buffers made before or after remain interchangeable.
void InstallPixelCounting() noexcept;

class AllocationMeter {
public:
    AllocationMeter() noexcept;
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;
    ~AllocationMeter();

    // Bytes allocated since construction, by the measure above.
    std::int64_t Bytes() const noexcept;

private:
    std::int64_t pixelBytes_ = 0;
    std::int64_t* outerCounter_ = nullptr;  // a meter further out on this thread, if any
    std::int64_t heapAtStart_ = 0;
};

}  // namespace tescaro::engine
