#include "sdk/engine/AllocationMeter.h"

#include <leptonica/allheaders.h>

#include <cstdlib>
#include <mutex>

namespace tescaro::engine {

namespace {

// The counter of the innermost meter running on this thread, or null.
//
// The count used to add the growth of the whole heap in use (mallinfo2) for
// what the result keeps. That walk locks every malloc arena in turn, so with
// many threads recognising they queued behind each other's meters, and the
// figure took in whatever the other threads allocated meanwhile. The result's
// strings are a few kilobytes against megabytes of buffers, so the buffers
// alone, counted per thread, are the figure.
thread_local std::int64_t* activeCounter = nullptr;

void* CountingAllocate(std::size_t size) {
    if (activeCounter != nullptr) *activeCounter += static_cast<std::int64_t>(size);
    return std::malloc(size);
}

void CountingFree(void* block) { std::free(block); }

}  // namespace

void InstallPixelCounting() noexcept {
    static std::once_flag installed;
    std::call_once(installed, [] { setPixMemoryManager(&CountingAllocate, &CountingFree); });
}

AllocationMeter::AllocationMeter() noexcept : outerCounter_(activeCounter) { activeCounter = &pixelBytes_; }

AllocationMeter::~AllocationMeter() {
    activeCounter = outerCounter_;
    if (outerCounter_ != nullptr) *outerCounter_ += pixelBytes_;
}

std::int64_t AllocationMeter::Bytes() const noexcept { return pixelBytes_; }

}  // namespace tescaro::engine
