#include "sdk/reader/DarkStrokes.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    for (const Row row :
         {Row{StrokeContrast::Usual, false}, Row{StrokeContrast::Faint, true}, Row{StrokeContrast::Glare, true}}) {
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

// Grainy paper whose right third lies under a glare (every level v made
// v + 0.6 (252 - v) before the grain, as light over a photographed page does),
// with three vertical strokes: one 5 pixels wide dark by 45 under the glare
// (18 left after it; its middle 3 columns are measured, the smoothing taking
// some of the edges' contrast), one 3 wide dark by 20 on the ordinary paper,
// one bold.
constexpr int kGlareFrom = 80, kUnderGlareX = 100, kDimX = 50, kBoldOnGlarePageX = 20;

PixPtr GlarePage() {
    PixPtr page(pixCreate(kWidth, kHeight, 8));
    std::mt19937 random(11);
    std::normal_distribution<double> grain(0, 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double value = kPaper - 20;
            if (x >= kBoldOnGlarePageX && x < kBoldOnGlarePageX + 3) value -= 150;
            if (x >= kDimX && x < kDimX + 3) value -= 20;
            if (x >= kUnderGlareX && x < kUnderGlareX + 5) value -= 45;
            if (x >= kGlareFrom) value += 0.6 * (252 - value);
            value += grain(random);
            pixSetPixel(page.get(), x, y, static_cast<l_uint32>(std::clamp(value, 0.0, 255.0)));
        }
    return page;
}

TEST(DarkStrokes, PrintUnderAGlareIsMarkedAtTheGlareContrastOnly) {
    const PixPtr page = GlarePage();
    struct Row {
        StrokeContrast contrast;
        bool underGlareMarked;
    };
    for (const Row row :
         {Row{StrokeContrast::Usual, false}, Row{StrokeContrast::Faint, false}, Row{StrokeContrast::Glare, true}}) {
        SCOPED_TRACE(static_cast<int>(row.contrast));
        const PixPtr strokes = FindDarkStrokes(page.get(), 9, row.contrast);
        ASSERT_TRUE(strokes);
        const int stroke = 3 * kHeight;
        EXPECT_GT(MarkedIn(strokes.get(), kBoldOnGlarePageX, kBoldOnGlarePageX + 3), stroke * 9 / 10);
        const int underGlare = MarkedIn(strokes.get(), kUnderGlareX + 1, kUnderGlareX + 4);
        if (row.underGlareMarked)
            EXPECT_GT(underGlare, stroke * 9 / 10);
        else
            EXPECT_LT(underGlare, stroke / 10);
        // The threshold is lowered under the glare alone: the print as dim on
        // the ordinary paper, and the grain of the paper under the glare, stay paper.
        EXPECT_LT(MarkedIn(strokes.get(), kDimX, kDimX + 3), stroke / 10);
        EXPECT_EQ(MarkedIn(strokes.get(), kGlareFrom + 4, kUnderGlareX - 5), 0);
        EXPECT_EQ(MarkedIn(strokes.get(), kUnderGlareX + 10, kWidth), 0);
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

// A page turned in a white frame, as a turned search sees it: the top-hat skips
// the white, and must mark every pixel as it would on the page alone.
TEST(DarkStrokes, WhiteAroundAPageChangesNothingOnIt) {
    const PixPtr page = StrokesPage();
    // Grain and strokes as in StrokesPage, the page's corners at the frame's
    // edges (so their repeated edges take part) or well inside it.
    for (const int margin : {0, 5, 300}) {
        const int frameWidth = kWidth + 2 * margin + 700, frameHeight = kHeight + 2 * margin + 500;
        const PixPtr frame(pixCreate(frameWidth, frameHeight, 8));
        pixSetAllArbitrary(frame.get(), 255);
        pixRasterop(frame.get(), margin, margin, kWidth, kHeight, PIX_SRC, page.get(), 0, 0);
        // A second copy far below and to the right, as the other end of a long turned page.
        const int otherX = frameWidth - kWidth - 150, otherY = frameHeight - kHeight - 150;
        pixRasterop(frame.get(), otherX, otherY, kWidth, kHeight, PIX_SRC, page.get(), 0, 0);
        // The page in as much white as the filter reaches (at the frame's corner: only right and below).
        const int at = margin == 0 ? 0 : 20;
        const PixPtr alone(pixCreate(kWidth + 40, kHeight + 40, 8));
        pixSetAllArbitrary(alone.get(), 255);
        pixRasterop(alone.get(), at, at, kWidth, kHeight, PIX_SRC, page.get(), 0, 0);
        const PixPtr white(pixCreate(kWidth + 40, kHeight + 40, 8));
        pixSetAllArbitrary(white.get(), 255);
        pixRasterop(white.get(), 20, 20, kWidth, kHeight, PIX_SRC, page.get(), 0, 0);
        const PixPtr inWhite = FindDarkStrokes(white.get(), 9, StrokeContrast::Faint);

        const PixPtr inFrame = FindDarkStrokes(frame.get(), 9, StrokeContrast::Faint);
        const PixPtr onPage = FindDarkStrokes(alone.get(), 9, StrokeContrast::Faint);
        ASSERT_TRUE(inFrame && onPage && inWhite);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                l_uint32 framed = 0, own = 0, other = 0, surrounded = 0;
                pixGetPixel(inFrame.get(), x + margin, y + margin, &framed);
                pixGetPixel(onPage.get(), x + at, y + at, &own);
                pixGetPixel(inFrame.get(), x + otherX, y + otherY, &other);
                pixGetPixel(inWhite.get(), x + 20, y + 20, &surrounded);
                ASSERT_EQ(framed, own) << "margin " << margin << " at " << x << "," << y;
                ASSERT_EQ(other, surrounded) << "margin " << margin << " at " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace tescaro::reader
