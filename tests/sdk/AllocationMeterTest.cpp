// The allocation meter: image buffers made on the meter's thread while it
// runs, exactly, and nothing that other threads allocate meanwhile.

#include "sdk/engine/AllocationMeter.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace tescaro::engine {
namespace {

struct PixDeleter {
    void operator()(PIX* pix) const noexcept { pixDestroy(&pix); }
};
using PixHolder = std::unique_ptr<PIX, PixDeleter>;

PixHolder MakePix(int width, int height, int depth) {
    PixHolder pix(pixCreate(width, height, depth));
    EXPECT_NE(pix, nullptr);
    return pix;
}

// What Leptonica allocates for the pixels of such an image: whole 32-bit words a row.
std::int64_t BufferBytes(const PixHolder& pix) {
    return std::int64_t{4} * pixGetWpl(pix.get()) * pixGetHeight(pix.get());
}

class AllocationMeterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallPixelCounting(); }
};

TEST_F(AllocationMeterTest, CountsEveryBufferMadeWhileItRunsAndKeepsCountingFreedOnes) {
    const PixHolder before = MakePix(100, 100, 8);  // made before: not counted
    AllocationMeter meter;
    EXPECT_EQ(meter.Bytes(), 0);
    std::int64_t expected = 0;
    {
        const PixHolder gray = MakePix(301, 17, 8);  // 301 bytes a row round up to 76 words
        const PixHolder binary = MakePix(1000, 3, 1);
        expected = BufferBytes(gray) + BufferBytes(binary);
        EXPECT_EQ(BufferBytes(gray), 4 * 76 * 17);
        EXPECT_EQ(meter.Bytes(), expected);
    }
    // Freeing does not take anything back: the figure is what was allocated.
    EXPECT_EQ(meter.Bytes(), expected);
    const PixHolder copy(pixCopy(nullptr, before.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(meter.Bytes(), expected + BufferBytes(before));
}

TEST_F(AllocationMeterTest, InnerMeterCountsInTheOuterOnceItEnds) {
    AllocationMeter outer;
    const PixHolder first = MakePix(64, 64, 32);
    std::int64_t innerBytes = 0;
    {
        AllocationMeter inner;
        const PixHolder second = MakePix(32, 32, 32);
        innerBytes = inner.Bytes();
        EXPECT_EQ(innerBytes, BufferBytes(second));
        EXPECT_EQ(outer.Bytes(), BufferBytes(first));
    }
    EXPECT_EQ(outer.Bytes(), BufferBytes(first) + innerBytes);
}

// Other threads recognising at the same time, making image buffers and
// keeping heap blocks, leave this thread's figure as it would be alone.
TEST_F(AllocationMeterTest, WhatOtherThreadsAllocateMeanwhileIsNotCounted) {
    AllocationMeter meter;
    const PixHolder own = MakePix(200, 50, 8);
    void* kept = nullptr;
    std::int64_t otherMetered = 0;
    std::thread other([&] {
        const PixHolder unmetered = MakePix(2000, 1000, 32);
        AllocationMeter theirs;
        const PixHolder metered = MakePix(500, 500, 8);
        otherMetered = theirs.Bytes();
        kept = std::malloc(16 << 20);  // held past the thread's end, as a result would be
        if (kept != nullptr) std::memset(kept, 1, 16 << 20);
    });
    other.join();
    EXPECT_EQ(meter.Bytes(), BufferBytes(own));
    EXPECT_EQ(otherMetered, 4 * 125 * 500);
    std::free(kept);
}

}  // namespace
}  // namespace tescaro::engine
