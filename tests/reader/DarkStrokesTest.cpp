#include "sdk/reader/DarkStrokes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace tescaro::reader {
namespace {

// A grey page of grainy paper with two vertical strokes 3 pixels wide: a bold
// one (dark by 160 grey levels) and a faint one (dark by 40).
constexpr int kWidth = 120, kHeight = 60, kPaper = 220;
constexpr int kBoldX = 30, kFaintX = 80;

PixPtr StrokesPage() {
    PixPtr page(pixCreate(kWidth, kHeight, 8));
    std::mt19937 random(7);
    std::normal_distribution<double> grain(0, 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int value = kPaper + static_cast<int>(grain(random));
            if (x >= kBoldX && x < kBoldX + 3) value -= 160;
            if (x >= kFaintX && x < kFaintX + 3) value -= 40;
            pixSetPixel(page.get(), x, y, static_cast<l_uint32>(value));
        }
    return page;
}

// Marked pixels in columns [from, to).
int MarkedIn(PIX* strokes, int from, int to) {
    int marked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = from; x < to; ++x) {
            l_uint32 bit = 0;
            pixGetPixel(strokes, x, y, &bit);
            marked += static_cast<int>(bit);
        }
    return marked;
}

TEST(DarkStrokes, FaintStrokesAreMarkedOnlyWhenAskedFor) {
    const PixPtr page = StrokesPage();
    struct Row {
        StrokeContrast contrast;
        bool faintMarked;
    };
    for (const Row row : {Row{StrokeContrast::Usual, false}, Row{StrokeContrast::Faint, true}}) {
        const PixPtr strokes = FindDarkStrokes(page.get(), 9, row.contrast);
        ASSERT_TRUE(strokes);
        const int stroke = 3 * kHeight;
        EXPECT_GT(MarkedIn(strokes.get(), kBoldX, kBoldX + 3), stroke * 9 / 10);
        const int faint = MarkedIn(strokes.get(), kFaintX, kFaintX + 3);
        if (row.faintMarked)
            EXPECT_GT(faint, stroke * 9 / 10);
        else
            EXPECT_LT(faint, stroke / 10);
        // The grain of the paper between them stays paper.
        EXPECT_EQ(MarkedIn(strokes.get(), kBoldX + 8, kFaintX - 5), 0);
    }
}

TEST(DarkStrokes, BadArgumentsGiveNull) {
    const PixPtr page = StrokesPage();
    const PixPtr colour(pixCreate(8, 8, 32));
    EXPECT_FALSE(FindDarkStrokes(nullptr, 9));
    EXPECT_FALSE(FindDarkStrokes(colour.get(), 9));
    EXPECT_FALSE(FindDarkStrokes(page.get(), 8, StrokeContrast::Faint));
    EXPECT_FALSE(FindDarkStrokes(page.get(), 1));
}

}  // namespace
}  // namespace tescaro::reader
