#include "sdk/engine/AllocationMeter.h"

#include <leptonica/allheaders.h>
#include <malloc.h>

#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define TESCARO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESCARO_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TESCARO_ADDRESS_SANITIZER
// The sanitizer runtime's count of bytes its allocator holds for the program.
// Declared here because GCC installs the runtime without its headers.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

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
#ifdef TESCARO_ADDRESS_SANITIZER
    // Under the address sanitizer its own allocator serves malloc: glibc's
    // arenas are not the heap in use, and walking them with mallinfo2 from
    // several threads at once brings the process down.
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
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
