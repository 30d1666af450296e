#pragma once
// The memory one recognition allocates, as the diagnostics report it: the
// bytes of every image buffer Leptonica allocates on the calling thread while
// the meter runs, counted exactly through Leptonica's pixel memory manager
// (the engine installs a counting allocator once). Buffers are what image
// processing spends its memory on; the few kilobytes of the result itself
// (its strings) are not counted.
//
// The count belongs to the thread: recognitions running at the same time on
// other threads do not change it, so a page gives the same figure however many
// threads recognise beside it. Taking it costs a thread-local add per buffer;
// nothing walks the heap or takes a lock.

#include <cstdint>

namespace tescaro::engine {

// Makes Leptonica allocate image buffers through the counting allocator. Once
// per process; later calls do nothing. The allocator is malloc/free, so
// buffers made before or after remain interchangeable.
void InstallPixelCounting() noexcept;

// Counts on the thread that made it, from construction to destruction; meters
// nest (an inner meter's buffers count in the outer one once it ends). Not to be moved
// to or read from another thread.
class AllocationMeter {
public:
    AllocationMeter() noexcept;
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;
    ~AllocationMeter();

    // Bytes of image buffers allocated on this thread since construction.
    std::int64_t Bytes() const noexcept;

private:
    std::int64_t pixelBytes_ = 0;
    std::int64_t* outerCounter_ = nullptr;  // a meter further out on this thread, if any
};

}  // namespace tescaro::engine
