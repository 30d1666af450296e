#include "sdk/reader/LineStrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace tescaro::reader {
namespace {

constexpr int kPitch = 20;
constexpr int kHeight = 37;
constexpr int kFirstCell = 40;  // strip x of the line's first cell: two cells of margin

// A strip of a line drawn cell by cell: a letter ('A'..'Z', '0'..'9') is a
// solid block in the cell's middle, a filler '<' a hairline chevron of little
// ink (as thin print leaves it), a space paper. `marks` are extra columns of faint
// darkness all down the strip, as the edge of a tinted panel behind the zone
// leaves in a strip normalized column by column.
struct Mark {
    int from, to;  // strip columns
    float darkness;
};

Strip DrawLine(const std::string& text, const std::vector<Mark>& marks) {
    Strip strip;
    strip.width = kFirstCell + static_cast<int>(text.size()) * kPitch + 3 * kPitch;
    strip.height = kHeight;
    strip.darkness.assign(static_cast<std::size_t>(strip.width * strip.height), 0.f);
    const auto paint = [&](int x, int y, float value) {
        float& at = strip.darkness[static_cast<std::size_t>(y * strip.width + x)];
        at = std::max(at, value);
    };
    for (std::size_t k = 0; k < text.size(); ++k) {
        const int left = kFirstCell + static_cast<int>(k) * kPitch;
        if (text[k] == '<') {
            for (int y = 14; y < 25; ++y)
                for (int x = left + 5 + 2 * std::abs(y - 19); x < left + 7 + 2 * std::abs(y - 19); ++x)
                    paint(x, y, 1.f);
        } else if (text[k] == '7') {  // a bold top bar over a hairline stem
            for (int x = left + 4; x < left + 16; ++x)
                for (int y = 10; y < 12; ++y) paint(x, y, 1.f);
            for (int y = 12; y < 29; ++y)
                for (int x = left + 13 - (y - 12) / 2; x < left + 16 - (y - 12) / 2; ++x) paint(x, y, 1.f);
        } else if (text[k] != ' ') {
            for (int x = left + 4; x < left + 16; ++x)
                for (int y = 10; y < 29; ++y) paint(x, y, 0.5f);
        }
    }
    for (const Mark& mark : marks)
        for (int x = std::max(0, mark.from); x < std::min(strip.width, mark.to); ++x)
            for (int y = 0; y < kHeight; ++y) paint(x, y, mark.darkness);
    return strip;
}

struct Placement {
    const char* name;
    std::string text;
    std::vector<Mark> marks;
    double expectedFirstCell;  // where the fit is told the line starts
    double firstCell;  // where it does start
};

class LineFitPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(LineFitPlacement, PutsTheGridOnTheLinesOwnCells) {
    const Placement& row = GetParam();
    const Strip strip = DrawLine(row.text, row.marks);
    const LineFit fit = FitLine(strip, row.expectedFirstCell, kPitch, static_cast<int>(row.text.size()));
    EXPECT_NEAR(fit.firstCell, row.firstCell, 0.3 * kPitch);
    EXPECT_NEAR(fit.pitch, kPitch, 0.02 * kPitch);
}

// A line of a card's last row: a name, then a long run of fillers.
const std::string kNameLine = "ERIKSSON<<SOEREN<<<<<<<<<<<<<<";

const Placement kPlacements[] = {
    {"PlainLine", kNameLine, {}, kFirstCell, kFirstCell},
    // A panel's edge two cells beyond either end holds as much ink as three
    // hairline fillers: the grid must not take it for the line's own cells.
    {"PanelEdgeTwoCellsBefore",
     kNameLine,
     {{kFirstCell - 2 * kPitch + 2, kFirstCell - kPitch - 4, 0.13f}},
     kFirstCell,
     kFirstCell},
    {"PanelEdgeTwoCellsAfter",
     kNameLine,
     {{kFirstCell + 31 * kPitch + 2, kFirstCell + 32 * kPitch - 4, 0.13f}},
     kFirstCell,
     kFirstCell},
    // The line's print really starts a cell earlier, or later, than the fit
    // was told (the band missed a faint first glyph, or took in a mark): the
    // grid moves onto it.
    {"StartsACellEarlier", kNameLine, {}, kFirstCell + kPitch, kFirstCell},
    {"StartsACellLater", kNameLine, {}, kFirstCell - kPitch, kFirstCell},
};

INSTANTIATE_TEST_SUITE_P(Lines, LineFitPlacement, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<Placement>& row) { return std::string(row.param.name); });

// A line of other text set just above the zone's line, over part of it,
// parted from it by a few rows of paper: the fit must find the middle of the
// zone's line along all of it, not one pulled up towards the text.
struct TextAbove {
    const char* name;
    int fromCell, toCell;  // the text's extent along the line
    int rows;  // how many rows of it reach into the strip, from the top
};

class LineFitTextAbove : public ::testing::TestWithParam<TextAbove> {};

TEST_P(LineFitTextAbove, FindsTheMiddleOfTheLineItself) {
    const TextAbove& row = GetParam();
    Strip strip = DrawLine(kNameLine, {});
    for (int x = kFirstCell + row.fromCell * kPitch; x < kFirstCell + row.toCell * kPitch; ++x)
        for (int y = 0; y < row.rows; ++y)
            if (x % kPitch < 14) strip.darkness[static_cast<std::size_t>(y * strip.width + x)] = 0.6f;
    const int cells = static_cast<int>(kNameLine.size());
    const LineFit fit = FitLine(strip, kFirstCell, kPitch, cells);
    // The glyphs fill rows 10 to 28.
    EXPECT_NEAR(fit.centerRow, 19.0, 0.6);
    EXPECT_NEAR(fit.slope * cells * kPitch, 0.0, 0.6) << "rows of drift along the line";
}

const TextAbove kTextAbove[] = {
    {"AlongAllOfIt", 0, 30, 6},
    {"AlongTheFirstPart", 0, 22, 6},
    {"AlongTheMiddle", 8, 20, 5},
};

INSTANTIATE_TEST_SUITE_P(Lines, LineFitTextAbove, ::testing::ValuesIn(kTextAbove),
                         [](const ::testing::TestParamInfo<TextAbove>& row) { return std::string(row.param.name); });

// A stretch whose only bold ink is one row (the top bars of a run of 7s
// among hairline fillers) still has its middle where its glyphs' is.
TEST(LineFitInkMiddle, OneBoldRowDoesNotPassForTheLine) {
    const std::string text = "ERIKSSON<<SOEREN<<<<<<<7777<<<";
    const Strip strip = DrawLine(text, {});
    const int cells = static_cast<int>(text.size());
    const LineFit fit = FitLine(strip, kFirstCell, kPitch, cells);
    EXPECT_NEAR(fit.centerRow, 19.0, 0.6);
    EXPECT_NEAR(fit.slope * cells * kPitch, 0.0, 0.6) << "rows of drift along the line";
}

}  // namespace
}  // namespace tescaro::reader
