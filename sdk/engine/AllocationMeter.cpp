#include "sdk/engine/AllocationMeter.h"

#include <leptonica/allheaders.h>
#include <malloc.h>

#include <cstdlib>
#include <mutex>

namespace tescaro::engine {

namespace {

// The counter of the innermost meter running on this thread, or null.
thread_local std::int64_t* activeCounter = nullptr;

void* CountingAllocate(std::size_t size) {
    if (activeCounter != nullptr) *activeCounter += static_cast<std::int64_t>(size);
    return std::malloc(size);
}

void CountingFree(void* block) { std::free(block); }

std::int64_t HeapInUse() noexcept {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

}  // namespace

void InstallPixelCounting() noexcept {
    static std::once_flag installed;
    std::call_once(installed, [] { setPixMemoryManager(&CountingAllocate, &CountingFree); });
}

AllocationMeter::AllocationMeter() noexcept : outerCounter_(activeCounter), heapAtStart_(HeapInUse()) {
    activeCounter = &pixelBytes_;
}

AllocationMeter::~AllocationMeter() {
    activeCounter = outerCounter_;
    if (outerCounter_ != nullptr) *outerCounter_ += pixelBytes_;
}

std::int64_t AllocationMeter::Bytes() const noexcept {
    const std::int64_t kept = HeapInUse() - heapAtStart_;
    return pixelBytes_ + (kept > 0 ? kept : 0);
}

}  // namespace tescaro::engine
