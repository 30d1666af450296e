#include "sdk/reader/CellClassifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace tescaro::reader {
namespace {

constexpr int kWidth = CellGeometry::kCellWidth, kHeight = CellGeometry::kCellHeight;
constexpr int kMargin = 6;  // rows above and below a model cell, as the zone reader's strips have
constexpr int kBaselineRow = kMargin + CellGeometry::kBaselineRow;
constexpr int kFirstColumn = 2 * kWidth;

// Every look-alike pair next to its partner, with fillers and plain letters
// around them as a zone line has.
const std::string kLine = "P<UTO0O0DQ5S5S8B8BE<F<G6C6I1Z2K<X<<<<MNH";

const GlyphModels& Models() {
    static const GlyphModels models = GlyphModels::Render(TESCARO_OCRB_FONT);
    return models;
}

// The line drawn from the models' own glyphs (or those of `glyphs`) into a
// strip laid out as the zone reader lays out a line, each glyph on the
// baseline; a space leaves its cell blank.
Strip DrawLine(const std::string& text, const std::array<GlyphModel, kZoneAlphabetSize>& glyphs = Models().Models()) {
    Strip strip;
    strip.width = (static_cast<int>(text.size()) + 4) * kWidth;
    strip.height = kHeight + 2 * kMargin;
    strip.darkness.assign(static_cast<std::size_t>(strip.width * strip.height), 0.f);
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == ' ') continue;
        const auto index = static_cast<std::size_t>(ZoneCharIndex(text[k]));
        const GlyphModel& model = glyphs[index];
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                strip.darkness[static_cast<std::size_t>((kMargin + y) * strip.width + kFirstColumn +
                                                        static_cast<int>(k) * kWidth + x)] =
                    model.darkness[static_cast<std::size_t>(y * kWidth + x)];
    }
    return strip;
}

// Glyphs `scale` times as tall about the baseline (a page seen from below or above).
Strip Stretched(const Strip& strip, double scale) {
    Strip out = strip;
    for (int y = 0; y < strip.height; ++y) {
        const double source = kBaselineRow + (y + 0.5 - kBaselineRow) / scale - 0.5;
        const int above = static_cast<int>(std::floor(source));
        const auto part = static_cast<float>(source - above);
        for (int x = 0; x < strip.width; ++x) {
            const auto at = [&](int row) { return row >= 0 && row < strip.height ? strip.At(x, row) : 0.f; };
            out.darkness[static_cast<std::size_t>(y * strip.width + x)] = (1 - part) * at(above) + part * at(above + 1);
        }
    }
    return out;
}

// Every stroke a pixel heavier on each side (over-inked print).
Strip Heavier(const Strip& strip) {
    Strip out = strip;
    for (int y = 0; y < strip.height; ++y)
        for (int x = 0; x < strip.width; ++x) {
            float darkest = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < strip.width && sy < strip.height)
                        darkest = std::max(darkest, strip.At(sx, sy));
                }
            out.darkness[static_cast<std::size_t>(y * strip.width + x)] = darkest;
        }
    return out;
}

// Every stroke a pixel lighter on each side (a worn ribbon, thin print).
Strip Thinner(const Strip& strip) {
    Strip out = strip;
    for (int y = 0; y < strip.height; ++y)
        for (int x = 0; x < strip.width; ++x) {
            float lightest = 1;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    lightest = std::min(
                        lightest, sx >= 0 && sy >= 0 && sx < strip.width && sy < strip.height ? strip.At(sx, sy) : 0.f);
                }
            out.darkness[static_cast<std::size_t>(y * strip.width + x)] = lightest;
        }
    return out;
}

std::string Read(const CellClassifier& classifier, const Strip& strip, int cells) {
    std::string text;
    for (const CellMatch& match : classifier.Match(strip, kFirstColumn, kBaselineRow, cells))
        text += CellClassifier::Calibrate(match).Best();
    return text;
}

using Weight = CellClassifier::Weight;

struct Print {
    const char* name;
    std::function<Strip(const Strip&)> change;
    double scale;  // the glyphs' height against the models' of its weight
    Weight weight;  // more ink than the models, or less
};

class CellClassifierPrint : public ::testing::TestWithParam<Print> {};

TEST_P(CellClassifierPrint, TellsLookAlikesApartAndMeasuresTheLine) {
    const Print& print = GetParam();
    const CellClassifier classifier(Models());
    const int cells = static_cast<int>(kLine.size());
    const Strip strip = print.change(DrawLine(kLine));

    EXPECT_EQ(Read(classifier, strip, cells), kLine);
    const auto first = classifier.Match(strip, kFirstColumn, kBaselineRow, cells);
    // The ink is told against the plain models; heavy and thin print's height
    // against the heavy and thin ones'.
    const auto plain = classifier.MeasureShape(strip, kFirstColumn, kBaselineRow, first);
    EXPECT_EQ(plain.inkRatio >= 1.2, print.weight == Weight::Heavy) << "ink ratio " << plain.inkRatio;
    EXPECT_EQ(plain.inkRatio <= 0.8, print.weight == Weight::Thin) << "ink ratio " << plain.inkRatio;
    const auto shape = classifier.MeasureShape(strip, kFirstColumn, kBaselineRow, first, print.weight);
    EXPECT_NEAR(shape.scale, print.scale, 0.03);
}

const Print kPrints[] = {
    {"AsTheFont", [](const Strip& s) { return s; }, 1.0, Weight::Plain},
    {"TenPercentShorter", [](const Strip& s) { return Stretched(s, 0.9); }, 0.9, Weight::Plain},
    {"EightPercentTaller", [](const Strip& s) { return Stretched(s, 1.08); }, 1.08, Weight::Plain},
    {"HeavyInk", [](const Strip& s) { return Heavier(s); }, 1.0, Weight::Heavy},
    {"HeavyInkAndShorter", [](const Strip& s) { return Heavier(Stretched(s, 0.92)); }, 0.92, Weight::Heavy},
    {"ThinInk", [](const Strip& s) { return Thinner(s); }, 1.0, Weight::Thin},
    {"ThinInkAndTaller", [](const Strip& s) { return Thinner(Stretched(s, 1.06)); }, 1.06, Weight::Thin},
};
INSTANTIATE_TEST_SUITE_P(Prints, CellClassifierPrint, ::testing::ValuesIn(kPrints),
                         [](const auto& row) { return std::string(row.param.name); });

// The glyphs moved down by `left` rows at the line's first cell's left edge and
// by `right` at its last cell's right edge, linearly in between (negative: up),
// as a strip laid a little off a line's direction shows them.
Strip Slanted(const Strip& strip, int cells, double left, double right) {
    Strip out = strip;
    for (int x = 0; x < strip.width; ++x) {
        const double offset = left + (right - left) * (x - kFirstColumn) / (cells * kWidth);
        const double floorOffset = std::floor(offset);
        const auto part = static_cast<float>(offset - floorOffset);
        const int whole = static_cast<int>(floorOffset);
        for (int y = 0; y < strip.height; ++y) {
            const auto at = [&](int row) { return row >= 0 && row < strip.height ? strip.At(x, row) : 0.f; };
            out.darkness[static_cast<std::size_t>(y * strip.width + x)] =
                (1 - part) * at(y - whole) + part * at(y - whole - 1);
        }
    }
    return out;
}

// The lower part of a word printed just above the line, over its last cells
// (print next to the zone), added to the strip.
Strip WithWordAbove(const Strip& strip, int cells) {
    const std::string word = "SAMPLE";
    const Strip drawn = DrawLine(std::string(static_cast<std::size_t>(cells) - word.size(), ' ') + word);
    constexpr int kRise = 17;  // rows above the line's glyphs
    Strip out = strip;
    for (int y = 0; y + kRise < strip.height; ++y)
        for (int x = 0; x < strip.width; ++x) {
            float& value = out.darkness[static_cast<std::size_t>(y * strip.width + x)];
            value = std::max(value, drawn.At(x, y + kRise));
        }
    return out;
}

struct Placement {
    const char* name;
    double left, right;  // rows the glyphs stand below the baseline row at the line's ends
    bool thin;  // strokes thinner than the models'
    bool wordAbove;  // print just above the line's last cells
};

class CellClassifierPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(CellClassifierPlacement, ReadsGlyphsOffTheBaselineRowAndMeasuresWhereTheyStand) {
    const Placement& placement = GetParam();
    const CellClassifier classifier(Models());
    const int cells = static_cast<int>(kLine.size());
    const Strip drawn = DrawLine(kLine);
    const Strip slanted = Slanted(placement.thin ? Thinner(drawn) : drawn, cells, placement.left, placement.right);
    const Strip strip = placement.wordAbove ? WithWordAbove(slanted, cells) : slanted;

    EXPECT_EQ(Read(classifier, strip, cells), kLine);
    const auto matches = classifier.Match(strip, kFirstColumn, kBaselineRow, cells);
    const auto drift = classifier.MeasureDrift(strip, kFirstColumn, kBaselineRow, matches);
    const double halfSpan = cells * kWidth / 2.0;
    EXPECT_NEAR(drift.atMiddle, (placement.left + placement.right) / 2, 0.5);
    EXPECT_NEAR(drift.slope * halfSpan, (placement.right - placement.left) / 2, 0.5);
}

const Placement kPlacements[] = {
    {"OnTheRow", 0, 0, false, false},
    {"SinkingTowardsTheStart", 7, -2, false, false},
    {"SinkingTowardsTheEnd", -1, 6, false, false},
    {"RisingTowardsTheEnd", 3, -5, false, false},
    {"WellBelowTheRow", 4, 4, false, false},
    {"WellAboveTheRow", -4, -4, false, false},
    {"SinkingFarTowardsTheEnd", -1, 7, false, false},
    {"SinkingTowardsTheEndUnderAWord", -1, 6, false, true},
    {"ThinOnTheRow", 0, 0, true, false},
    {"ThinSinkingTowardsTheStart", 7, -2, true, false},
    {"ThinSinkingTowardsTheEnd", -1, 6, true, false},
    {"ThinWellBelowTheRow", 4, 4, true, false},
};
INSTANTIATE_TEST_SUITE_P(Placements, CellClassifierPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CellClassifier, GlyphsRunningOutOfTheStripTellNoDrift) {
    // The first cells' glyphs lie below the strip's last row: no straightening
    // brings them back, and the line is not taken for one that runs aslant.
    const CellClassifier classifier(Models());
    const int cells = static_cast<int>(kLine.size());
    const Strip strip = Slanted(DrawLine(kLine), cells, 14, 0);
    const auto matches = classifier.Match(strip, kFirstColumn, kBaselineRow, cells);
    const auto drift = classifier.MeasureDrift(strip, kFirstColumn, kBaselineRow, matches);
    EXPECT_EQ(drift.atMiddle, 0);
    EXPECT_EQ(drift.slope, 0);
}

// The odds of the character read second best in each cell against the
// best, as the cells' calibrated scores give them.
std::vector<double> RunnerUpOdds(const std::vector<CellMatch>& matches) {
    std::vector<double> odds;
    for (const CellMatch& match : matches) {
        std::array<float, kZoneAlphabetSize> sorted = CellClassifier::Calibrate(match).score;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        odds.push_back(static_cast<double>(sorted[1] / sorted[0]));
    }
    return odds;
}

TEST(CellClassifier, SoftPrintIsAsSureAsItsBlurAllows) {
    // Print as blurred as the soft models of a level. Slightly soft print
    // tells every look-alike apart as surely as the font does (its models
    // alone leave 0 and O, 1 and T within odds of 0.03); blur that draws 0
    // and O together leaves them in doubt.
    const CellClassifier classifier(Models());
    const int cells = static_cast<int>(kLine.size());
    for (int level = 0; level < GlyphModels::kSoftLevels; ++level) {
        const Strip strip = DrawLine(kLine, Models().SoftModels(level));
        const auto matches = classifier.MatchSoftPrint(strip, kFirstColumn, kBaselineRow, cells);
        std::string text;
        for (const CellMatch& match : matches) text += CellClassifier::Calibrate(match).Best();
        EXPECT_EQ(text, kLine) << "blur level " << level;
        const auto odds = RunnerUpOdds(matches);
        for (std::size_t k = 0; k < kLine.size(); ++k) {
            if (level <= 1) {
                EXPECT_LT(odds[k], 0.02) << "blur level " << level << ", cell " << k << " " << kLine[k];
            } else if (kLine[k] == '0' || kLine[k] == 'O') {
                EXPECT_GT(odds[k], 0.05) << "blur level " << level << ", cell " << k << " " << kLine[k];
            }
        }
    }
}

// The cells of `strip` drawn as `text` has `symbol`, with the darkness of
// the rows from `first` to `last` of their model cells times `factor`, or,
// with factor 0, their strokes there thinned as Thinner thins them.
Strip ChangedRows(Strip strip, const std::string& text, char symbol, int first, int last, float factor) {
    const Strip thin = Thinner(strip);
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != symbol) continue;
        for (int y = kMargin + first; y <= kMargin + last; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto i =
                    static_cast<std::size_t>(y * strip.width + kFirstColumn + static_cast<int>(k) * kWidth + x);
                strip.darkness[i] = factor == 0 ? thin.darkness[i] : strip.darkness[i] * factor;
            }
    }
    return strip;
}

// `strip` with grain: darkness up to `amount` more at every pixel, the same
// every run.
Strip Grainy(Strip strip, float amount) {
    std::uint32_t state = 12345;
    for (float& value : strip.darkness) {
        state = state * 1664525u + 1013904223u;
        value = std::min(1.f, value + amount * static_cast<float>(state >> 8) / static_cast<float>(1u << 24));
    }
    return strip;
}

// A zone line with the look-alikes 0 and U, E and F among other characters.
const std::string kLookAlikes = "P<D<<ANNA<<M0U0RE<F<ES<L0U1S<<6408125F2702283<";

struct LookAlikePrint {
    const char* name;
    std::function<Strip(const Strip&)> change;
    char printed, rival;
    bool further;  // the rival of the cells printed so stands further back than their whole ink puts it
};

const LookAlikePrint kLookAlikePrints[] = {
    // A bar thinner than the font's: the cell's ink as a whole leans towards
    // F; where E alone has ink, it is as dark as the cell's other strokes.
    {"EWithAThinBottomBar", [](const Strip& s) { return ChangedRows(s, kLookAlikes, 'E', 19, 24, 0); }, 'E', 'F', true},
    // The faint top arc of 0 stands between ink and paper: it tells nothing
    // more than the whole ink, and U is not put further back.
    {"ZeroWithAFaintTop", [](const Strip& s) { return ChangedRows(s, kLookAlikes, '0', 0, 5, 0.65f); }, '0', 'U',
     false},
    // Where 0 alone has ink, U's top lies open: 0 is not put nearer U.
    {"UWithThinStemTops", [](const Strip& s) { return ChangedRows(s, kLookAlikes, 'U', 0, 8, 0); }, 'U', '0', false},
    // Grain darkens the paper where E alone has ink: F is still read.
    {"GrainyF", [](const Strip& s) { return Grainy(s, 0.5f); }, 'F', 'E', false},
};

class CellClassifierLookAlikes : public ::testing::TestWithParam<LookAlikePrint> {};

TEST_P(CellClassifierLookAlikes, TellsThemApartWhereTheirModelsDiffer) {
    // MatchPlain reads the cells by their whole ink alone; Match tells two
    // close models apart again where only one of them has ink. That changes
    // no pick, and never brings a rival nearer.
    const LookAlikePrint& print = GetParam();
    const CellClassifier classifier(Models());
    const int cells = static_cast<int>(kLookAlikes.size());
    const Strip strip = print.change(DrawLine(kLookAlikes));
    const auto told = classifier.Match(strip, kFirstColumn, kBaselineRow, cells);
    const auto plain = classifier.MatchPlain(strip, kFirstColumn, kBaselineRow, cells);
    const auto rival = static_cast<std::size_t>(ZoneCharIndex(print.rival));
    const auto printed = static_cast<std::size_t>(ZoneCharIndex(print.printed));
    for (std::size_t k = 0; k < kLookAlikes.size(); ++k) {
        const CellScores toldScores = CellClassifier::Calibrate(told[k]);
        EXPECT_EQ(toldScores.Best(), kLookAlikes[k]) << "cell " << k;
        if (kLookAlikes[k] != print.printed) continue;
        const CellScores plainScores = CellClassifier::Calibrate(plain[k]);
        const double toldOdds = static_cast<double>(toldScores.score[rival] / toldScores.score[printed]);
        const double plainOdds = static_cast<double>(plainScores.score[rival] / plainScores.score[printed]);
        if (print.further) {
            EXPECT_LT(toldOdds, plainOdds / 4) << "cell " << k;
        } else {
            EXPECT_LE(toldOdds, plainOdds * 1.0001) << "cell " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Prints, CellClassifierLookAlikes, ::testing::ValuesIn(kLookAlikePrints),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CellClassifier, ABlankLineCorrelatesWithNothing) {
    const CellClassifier classifier(Models());
    Strip blank = DrawLine("");
    blank.width = 10 * kWidth;
    blank.darkness.assign(static_cast<std::size_t>(blank.width * blank.height), 0.f);
    const auto matches = classifier.Match(blank, kFirstColumn, kBaselineRow, 4);
    ASSERT_EQ(matches.size(), 4u);
    for (const CellMatch& match : matches) EXPECT_LT(match.best, 0.f);
    EXPECT_TRUE(classifier.Match(blank, kFirstColumn, kBaselineRow, 0).empty());
}

}  // namespace
}  // namespace tescaro::reader
