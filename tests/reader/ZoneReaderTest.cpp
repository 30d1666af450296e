#include "sdk/reader/ZoneReader.h"

#include "sdk/reader/PagePyramid.h"

#include "tests/support/ZonePageRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tescaro::reader {
namespace {

using testing::PageOptions;

std::string BestLine(const PageReading& reading, std::size_t line) {
    std::string text;
    if (line < reading.cells.size())
        for (const CellScores& cell : reading.cells[line]) text += cell.Best();
    return text;
}

// The zone was found and read as `text`, line for line and cell for cell.
void ExpectLinesRead(const PageReading& reading, const std::vector<std::string>& text) {
    ASSERT_TRUE(reading.found);
    ASSERT_EQ(reading.cells.size(), text.size());
    for (std::size_t line = 0; line < text.size(); ++line) {
        EXPECT_EQ(reading.cells[line].size(), text[line].size()) << "line " << line;
        EXPECT_EQ(BestLine(reading, line), text[line]) << "line " << line;
    }
}

class ZoneReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { reader_ = ZoneReader::Create().release(); }
    static void TearDownTestSuite() {
        delete reader_;
        reader_ = nullptr;
    }
    static const ZoneReader& Reader() { return *reader_; }

private:
    static ZoneReader* reader_;
};
ZoneReader* ZoneReaderTest::reader_ = nullptr;

struct Page {
    const char* name;
    std::function<void(PageOptions&)> change;
    unsigned textSeed;
};

class ZoneReaderPage : public ZoneReaderTest, public ::testing::WithParamInterface<Page> {};

TEST_P(ZoneReaderPage, ReadsBothLinesAndWhereTheyAre) {
    const Page& row = GetParam();
    PageOptions options;
    row.change(options);
    const auto text = testing::MakeZoneText(row.textSeed);
    const PixPtr page = testing::RenderZonePage(text.upper, text.lower, options);

    const PageReading reading = Reader().Read(page.get());
    ASSERT_TRUE(reading.found);
    ASSERT_EQ(reading.cells.size(), 2u);
    ASSERT_EQ(reading.cells[0].size(), 44u);
    ASSERT_EQ(reading.cells[1].size(), 44u);
    EXPECT_EQ(BestLine(reading, 0), text.upper);
    EXPECT_EQ(BestLine(reading, 1), text.lower);

    EXPECT_NEAR(reading.skewDegrees, options.angleDegrees, 0.5);
    const double capitals = 0.70 / 0.723 * options.dpi / 10;  // OCR-B capitals per pitch
    EXPECT_NEAR(reading.characterHeightPx, capitals, 0.08 * capitals);
    // The box holds the zone's centre and is about as wide as a turned line.
    const double pxPerMm = options.dpi / 25.4;
    const double centreX = (options.zoneLeftMm + 55.9) * pxPerMm, centreY = (options.zoneTopMm + 4) * pxPerMm;
    EXPECT_LT(reading.left, centreX);
    EXPECT_GT(reading.left + reading.width, centreX);
    EXPECT_LT(reading.top, centreY);
    EXPECT_GT(reading.top + reading.height, centreY);
    const double lineLength = 111.8 * pxPerMm, angle = options.angleDegrees * std::numbers::pi / 180;
    EXPECT_NEAR(reading.width, lineLength * std::cos(angle), 0.05 * lineLength);
}

const Page kPages[] = {
    {"Clean300Dpi", [](PageOptions&) {}, 1},
    {"CleanInternationalLayout", [](PageOptions&) {}, 2},
    {"SmallPrint14Px", [](PageOptions& o) { o.dpi = 145; }, 3},
    {"LargePrint",
     [](PageOptions& o) {
         o.dpi = 600;
         o.pageHeightMm = 40;
         o.zoneTopMm = 20;
         o.clutter = false;
     },
     4},
    // Security print behind the zone and a row of microtext right above it:
    // the first line's middle is the line's, not theirs.
    {"SecurityPrintBehindAndAround",
     [](PageOptions& o) {
         o.dpi = 220;
         o.securityPrint = true;
         o.blurSigma = 0.6;
     },
     51},
    // Dense hatching right up to the lines' first cells: the lines are
    // read from their first glyph, not from the hatching.
    {"DensePrintTouchingTheLineStarts",
     [](PageOptions& o) {
         o.dpi = 220;
         o.securityPrint = true;
         o.printTouchingLineStarts = true;
         o.blurSigma = 0.6;
     },
     52},
    {"TurnedPlus5", [](PageOptions& o) { o.angleDegrees = 5; }, 5},
    {"TurnedMinus5", [](PageOptions& o) { o.angleDegrees = -5; }, 6},
    {"TurnedPlus10", [](PageOptions& o) { o.angleDegrees = 10; }, 7},
    {"TurnedMinus10", [](PageOptions& o) { o.angleDegrees = -10; }, 8},
    {"Noisy", [](PageOptions& o) { o.noiseSigma = 25; }, 9},
    {"Blurred", [](PageOptions& o) { o.blurSigma = 1.5; }, 10},
    {"UnevenLight", [](PageOptions& o) { o.unevenLight = true; }, 11},
    {"Jpeg40", [](PageOptions& o) { o.jpegQuality = 40; }, 12},
    {"NearTheTop", [](PageOptions& o) { o.zoneTopMm = 12; }, 13},
    {"InTheMiddleFarRight",
     [](PageOptions& o) {
         o.zoneTopMm = 92;
         o.zoneLeftMm = 11;
     },
     14},
    {"GlareBandAcrossTheZone", [](PageOptions& o) { o.glare = 0.75; }, 16},
    {"OrdinaryTextJustAbove", [](PageOptions& o) { o.textAbove = "REPUBLIC OF UTOPIA  PASSPORT  PASS 12 NOV 2019"; },
     17},
    {"ThinInk",
     [](PageOptions& o) {
         o.inkWeight = -0.9;
         o.blurSigma = 0.6;
     },
     18},
    {"HeavyInk",
     [](PageOptions& o) {
         o.inkWeight = 1.2;
         o.blurSigma = 0.6;
     },
     19},
    {"SmallTurnedNoisyJpeg",
     [](PageOptions& o) {
         o.dpi = 160;
         o.angleDegrees = -4;
         o.noiseSigma = 12;
         o.blurSigma = 0.8;
         o.unevenLight = true;
         o.jpegQuality = 40;
     },
     15},
};

INSTANTIATE_TEST_SUITE_P(Pages, ZoneReaderPage, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<Page>& row) { return std::string(row.param.name); });

// Small, soft print (capitals 7 to 10 pixels high, blurred by about a
// pixel, as scans of cards and phone photos give it) holds the look-alikes
// the zone's fields mix: E/F, O/0/D/Q, 1/I/T, 3/S/8, 5/S, B/8, G/6/C, K/X
// and the filler beside K. Each is read as printed.
struct SoftPrint {
    const char* name;
    double dpi, blurSigma;
    int jpegQuality;
};

class ZoneReaderSoftPrint : public ZoneReaderTest, public ::testing::WithParamInterface<SoftPrint> {};

TEST_P(ZoneReaderSoftPrint, TellsTheLookAlikesApart) {
    const SoftPrint& row = GetParam();
    const std::string upper = "P<FRAEFFE<ODQO<<ITTI<SEBEG<KXK<<DECOFFEE<<<<";
    const std::string lower = "E0F1D3Q8O5S6T2G8B0C7K4X9<I31S5B8G6C0DQ2EF<<6";
    PageOptions options;
    options.dpi = row.dpi;
    options.blurSigma = row.blurSigma;
    options.jpegQuality = row.jpegQuality;
    options.clutter = false;
    ExpectLinesRead(Reader().Read(testing::RenderZonePage(upper, lower, options).get()), {upper, lower});
}

// Capitals are 0.7 / 0.723 * dpi / 10 pixels high: 7.7 px at 80 dpi.
const SoftPrint kSoftPrints[] = {
    {"Caps7Blur0_8", 73, 0.8, 0},
    {"Caps8Blur1", 80, 1.0, 0},
    {"Caps9Blur1Jpeg", 95, 1.0, 75},
    {"Caps10Blur1_3", 105, 1.3, 0},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ZoneReaderSoftPrint, ::testing::ValuesIn(kSoftPrints),
                         [](const ::testing::TestParamInfo<SoftPrint>& row) { return std::string(row.param.name); });

// Zones of every shape, on pages turned every way: the reader finds how many
// lines and cells there are and reads them in order, whatever the turn. (A zone
// turned far is moved up the page, which is turned about the zone's centre.)
struct Shaped {
    const char* name;
    int lines, length;
    std::function<void(PageOptions&)> change;
    double expectedSkew;  // degrees, as the reading reports it
};

class ZoneReaderShape : public ZoneReaderTest, public ::testing::WithParamInterface<Shaped> {};

TEST_P(ZoneReaderShape, FindsTheShapeAndReadsEveryLine) {
    const Shaped& row = GetParam();
    PageOptions options;
    options.dpi = 200;
    if (row.lines == 3) options.lineSpacingMm = 3.6;
    row.change(options);
    const std::vector<std::string> text =
        testing::MakeZoneLines(row.lines, row.length, static_cast<unsigned>(row.length * 7 + row.lines));
    const PixPtr page = testing::RenderZonePage(text, options);

    const PageReading reading = Reader().Read(page.get());
    ASSERT_NO_FATAL_FAILURE(ExpectLinesRead(reading, text));
    // Angles compared on the circle: 180 and -180 are the same.
    const double difference = std::remainder(reading.skewDegrees - row.expectedSkew, 360.0);
    EXPECT_NEAR(difference, 0, 0.7) << reading.skewDegrees;
    // The box holds the zone's centre wherever the turns took it.
    const double pxPerMm = options.dpi / 25.4;
    const testing::PagePoint centre =
        testing::TurnedPoint({(options.zoneLeftMm + row.length * 2.54 / 2) * pxPerMm,
                              (options.zoneTopMm + (row.lines - 1) * options.lineSpacingMm / 2 + 1.2) * pxPerMm},
                             options);
    EXPECT_LT(reading.left, centre.x);
    EXPECT_GT(reading.left + reading.width, centre.x);
    EXPECT_LT(reading.top, centre.y);
    EXPECT_GT(reading.top + reading.height, centre.y);
}

const Shaped kShapes[] = {
    {"Card3x30", 3, 30, [](PageOptions&) {}, 0},
    {"Card2x36", 2, 36, [](PageOptions&) {}, 0},
    {"Passport2x44", 2, 44, [](PageOptions&) {}, 0},
    {"Card3x30SmallTurned", 3, 30,
     [](PageOptions& o) {
         o.dpi = 150;
         o.angleDegrees = -6;
         o.noiseSigma = 8;
     },
     -6},
    {"Card2x36Jpeg", 2, 36,
     [](PageOptions& o) {
         o.angleDegrees = 4;
         o.jpegQuality = 50;
     },
     4},
    {"Card2x36TextJustAbove", 2, 36,
     [](PageOptions& o) {
         o.textAbove = "IDENTITY CARD  UTOPIA  NO 12345";
         o.textAboveMm = 3.6;
     },
     0},
    {"UnknownShape2x40", 2, 40, [](PageOptions&) {}, 0},
    {"QuarterTurnClockwise", 2, 44, [](PageOptions& o) { o.quarterTurns = 1; }, 90},
    {"QuarterTurnLargePage", 2, 44,
     [](PageOptions& o) {
         o.dpi = 300;
         o.quarterTurns = 1;
     },
     90},
    {"UpsideDown", 2, 44, [](PageOptions& o) { o.quarterTurns = 2; }, 180},
    {"QuarterTurnAnticlockwise", 3, 30, [](PageOptions& o) { o.quarterTurns = 3; }, -90},
    {"UpsideDownCard", 2, 36,
     [](PageOptions& o) {
         o.quarterTurns = 2;
         o.angleDegrees = 3;
     },
     -177},
    {"Turned20", 2, 44, [](PageOptions& o) { o.angleDegrees = 20; }, 20},
    {"TurnedMinus35", 2, 44,
     [](PageOptions& o) {
         o.zoneTopMm = 80;
         o.angleDegrees = -35;
     },
     -35},
    {"Turned45", 3, 30,
     [](PageOptions& o) {
         o.zoneTopMm = 80;
         o.clutter = false;
         o.angleDegrees = 45;
     },
     45},
    {"QuarterTurnAndMinus30", 2, 44,
     [](PageOptions& o) {
         o.zoneTopMm = 80;
         o.quarterTurns = 1;
         o.angleDegrees = -30;
     },
     60},
    {"Turned130", 2, 36,
     [](PageOptions& o) {
         o.zoneTopMm = 80;
         o.angleDegrees = 130;
     },
     130},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ZoneReaderShape, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shaped>& row) { return std::string(row.param.name); });

// A page photographed at a slant: one side of the zone is farther than the
// other, so its characters are narrower and closer together along the lines.
// Every cell must still be found and read (a constant pitch finds two cells
// too many or too few).
struct Slanted {
    const char* name;
    int lines, length;
    double perspective;  // the page's right edge this much shorter than its left
    double dpi;
    int quarterTurns;  // 2: upside down, the far side on the left
};

class ZoneReaderSlant : public ZoneReaderTest, public ::testing::WithParamInterface<Slanted> {};

TEST_P(ZoneReaderSlant, ReadsEveryCellOfAForeshortenedZone) {
    const Slanted& row = GetParam();
    PageOptions options;
    options.dpi = row.dpi;
    options.perspective = row.perspective;
    options.quarterTurns = row.quarterTurns;
    if (row.lines == 3) options.lineSpacingMm = 3.6;
    const std::vector<std::string> text =
        testing::MakeZoneLines(row.lines, row.length, static_cast<unsigned>(row.length + 5));
    const PixPtr page = testing::RenderZonePage(text, options);

    const PageReading reading = Reader().Read(page.get());
    ASSERT_NO_FATAL_FAILURE(ExpectLinesRead(reading, text));
}

const Slanted kSlants[] = {
    {"PassportFarSideRight", 2, 44, 0.12, 220, 0},
    {"PassportFarSideLeft", 2, 44, 0.12, 220, 2},
    {"Card3x30FarSideRight", 3, 30, 0.10, 200, 0},
    {"SmallCard2x36FarSideLeft", 2, 36, 0.10, 150, 2},
    // Steeper: a strip bent as the pitch changes between the line's thirds
    // still drifts off the last cells.
    {"PassportSteepFarSideRight", 2, 44, 0.15, 220, 0},
    {"PassportSteepFarSideLeft", 2, 44, 0.15, 220, 2},
};

INSTANTIATE_TEST_SUITE_P(Slants, ZoneReaderSlant, ::testing::ValuesIn(kSlants),
                         [](const ::testing::TestParamInfo<Slanted>& row) { return std::string(row.param.name); });

// A glare spot over one end of the lines, so bright that the print under it
// keeps only a few hundredths of its contrast: no search finds that print,
// and the lines seen read short of the document's length, or as a card's
// zone where a passport's lines lose eight cells. They are read to the
// length of the document whose print goes on past their ends, and the cells
// under the spot, however well they match, stay in doubt.
struct Spotted {
    const char* name;
    int length;  // of both lines
    int cells;  // under the spot
    bool atEnd;  // the spot over the lines' last cells, else their first
    double contrastLeft;  // of the print under the spot's middle
    double noiseSigma;
};

void PrintTo(const Spotted& row, std::ostream* out) { *out << row.name; }

class ZoneReaderGlareSpot : public ZoneReaderTest, public ::testing::WithParamInterface<Spotted> {};

TEST_P(ZoneReaderGlareSpot, ReadsTheWholeLinesAndDoubtsTheCellsUnderIt) {
    const Spotted& row = GetParam();
    PageOptions options;
    options.noiseSigma = row.noiseSigma;
    const std::vector<std::string> text = testing::MakeZoneLines(2, row.length, 3);
    PixPtr page = testing::RenderZonePage(text, options);
    // The spot's edge lies on a cell's edge and fades over a cell.
    const double mm = options.dpi / 25.4, pitch = options.dpi / 10, left = options.zoneLeftMm * mm;
    const double edge = left + (row.atEnd ? row.length - row.cells : row.cells) * pitch;
    const int top = static_cast<int>((options.zoneTopMm - 4) * mm);
    const int bottom = std::min(static_cast<int>(pixGetHeight(page.get())),
                                static_cast<int>((options.zoneTopMm + 2 * options.lineSpacingMm + 3) * mm));
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < static_cast<int>(pixGetWidth(page.get())); ++x) {
            const double inside = std::clamp(((row.atEnd ? x - edge : edge - x) / pitch) + 0.5, 0.0, 1.0);
            const double contrast = 1 - inside * (1 - row.contrastLeft);
            l_uint32 grey = 0;
            pixGetPixel(page.get(), x, y, &grey);
            pixSetPixel(page.get(), x, y, static_cast<l_uint32>(std::lround(255 - (255.0 - grey) * contrast)));
        }

    const PageReading reading = Reader().Read(page.get());
    ASSERT_TRUE(reading.found);
    ASSERT_EQ(reading.cells.size(), text.size());
    for (std::size_t line = 0; line < text.size(); ++line) {
        ASSERT_EQ(reading.cells[line].size(), text[line].size()) << "line " << line;
        for (int k = 0; k < row.length; ++k) {
            const CellScores& cell = reading.cells[line][static_cast<std::size_t>(k)];
            const char drawn = text[line][static_cast<std::size_t>(k)];
            // Cells wholly under the spot, and those clear of its fading edge.
            const bool under = row.atEnd ? k > row.length - row.cells : k < row.cells - 1;
            const bool clear = row.atEnd ? k < row.length - row.cells - 1 : k > row.cells;
            if (under) {
                EXPECT_LT(cell.Confidence(), 0.5f) << "line " << line << " cell " << k;
                EXPECT_FALSE(cell.seen) << "line " << line << " cell " << k;
            }
            if (clear) {
                EXPECT_TRUE(cell.seen) << "line " << line << " cell " << k;
            }
            if (clear || cell.Confidence() >= 0.5f) {
                EXPECT_EQ(cell.Best(), drawn) << "line " << line << " cell " << k;
            }
        }
    }
}

const Spotted kSpots[] = {
    {"PassportFirstTenCells", 44, 10, false, 0.05, 0},
    {"PassportLastSixCells", 44, 6, true, 0.05, 0},
    {"CardFirstSixCells", 36, 6, false, 0.05, 0},
    // What is seen reads as a card's zone, 2 x 36, and very well.
    {"PassportFirstEightCells", 44, 8, false, 0.05, 0},
    {"PassportFirstEightCellsNoisy", 44, 8, false, 0.08, 8},
};

INSTANTIATE_TEST_SUITE_P(Spots, ZoneReaderGlareSpot, ::testing::ValuesIn(kSpots),
                         [](const ::testing::TestParamInfo<Spotted>& row) { return std::string(row.param.name); });

TEST_F(ZoneReaderTest, FillersAndKAreTellApart) {
    // Stock OCR engines read runs of fillers as K; both must come out right and sure.
    const std::string upper = "P<UTOKKK<<K<KK<<<K<<<<<<<<<<<<<<<<<<<<<<<<K<",
                      lower = "K<<K<<K<<K1UTO7408122F1204159<K<K<K<K<K<K<<0";
    PageOptions options;
    options.blurSigma = 1.0;
    options.jpegQuality = 50;
    const PageReading reading = Reader().Read(testing::RenderZonePage(upper, lower, options).get());
    ASSERT_TRUE(reading.found);
    EXPECT_EQ(BestLine(reading, 0), upper);
    EXPECT_EQ(BestLine(reading, 1), lower);
    for (const auto& line : reading.cells)
        for (const CellScores& cell : line) {
            EXPECT_GT(cell.Confidence(), 0.95f) << cell.Best();
            const float k = cell.score[static_cast<std::size_t>(ZoneCharIndex('K'))];
            const float filler = cell.score[static_cast<std::size_t>(ZoneCharIndex('<'))];
            EXPECT_LT(std::min(k, filler), 0.01f) << cell.Best();
        }
}

TEST_F(ZoneReaderTest, ScoresAreProbabilitiesAndDoubtfulWhenWrong) {
    // A page degraded beyond what the reader is made for: some cells come out
    // wrong, and those must not claim to be sure.
    const auto text = testing::MakeZoneText(21);
    PageOptions options;
    options.dpi = 140;
    options.angleDegrees = -7;
    options.noiseSigma = 36;
    options.blurSigma = 1.6;
    options.unevenLight = true;
    options.jpegQuality = 25;
    const PageReading reading = Reader().Read(testing::RenderZonePage(text.upper, text.lower, options).get());
    ASSERT_TRUE(reading.found);
    const std::string expected[] = {text.upper, text.lower};
    int wrong = 0;
    for (std::size_t line = 0; line < 2; ++line)
        for (std::size_t k = 0; k < 44; ++k) {
            const CellScores& cell = reading.cells[line][k];
            wrong += cell.Best() != expected[line][k];
            const float total = std::accumulate(cell.score.begin(), cell.score.end(), 0.f);
            EXPECT_NEAR(total, 1.f, 1e-4f);
            EXPECT_TRUE(std::all_of(cell.score.begin(), cell.score.end(), [](float s) { return s >= 0; }));
            if (cell.Best() != expected[line][k]) {
                EXPECT_LT(cell.Confidence(), 0.9f)
                    << "line " << line << " cell " << k << ": " << expected[line][k] << " read as " << cell.Best();
            }
        }
    RecordProperty("wrong_cells", wrong);
}

struct NotAZone {
    const char* name;
    std::function<PixPtr()> make;
};

class ZoneReaderNoZone : public ZoneReaderTest, public ::testing::WithParamInterface<NotAZone> {};

TEST_P(ZoneReaderNoZone, FindsNothing) {
    const PixPtr page = GetParam().make();
    const PageReading reading = Reader().Read(page.get());
    EXPECT_FALSE(reading.found);
    EXPECT_TRUE(reading.cells.empty());
}

PixPtr Blank(int width, int height, int depth, l_uint32 value) {
    PixPtr pix(pixCreate(width, height, depth));
    pixSetAllArbitrary(pix.get(), value);
    return pix;
}

const NotAZone kNoZones[] = {
    {"PrintedPageWithoutZone", [] { return testing::RenderPageWithoutZone(PageOptions{}); }},
    {"NoisyPageWithoutZone",
     [] {
         PageOptions options;
         options.noiseSigma = 30;
         options.unevenLight = true;
         return testing::RenderPageWithoutZone(options);
     }},
    {"WhitePage", [] { return Blank(1200, 1700, 8, 255); }},
    {"BlackPage", [] { return Blank(1200, 1700, 8, 0); }},
    {"OnePixel", [] { return Blank(1, 1, 32, 0xFFFFFF00); }},
    {"ThinStrip", [] { return Blank(3000, 2, 1, 1); }},
    {"Null", [] { return PixPtr(); }},
};

INSTANTIATE_TEST_SUITE_P(Pages, ZoneReaderNoZone, ::testing::ValuesIn(kNoZones),
                         [](const ::testing::TestParamInfo<NotAZone>& row) { return std::string(row.param.name); });

struct Depth {
    const char* name;
    std::function<PixPtr(PIX*)> convert;
};

class ZoneReaderDepth : public ZoneReaderTest, public ::testing::WithParamInterface<Depth> {};

TEST_P(ZoneReaderDepth, ReadsEveryKindOfImage) {
    const auto text = testing::MakeZoneText(31);
    PageOptions options;
    options.dpi = 200;
    const PixPtr gray = testing::RenderZonePage(text.upper, text.lower, options);
    const PixPtr page = GetParam().convert(gray.get());
    ASSERT_TRUE(page);
    const PageReading reading = Reader().Read(page.get());
    ASSERT_TRUE(reading.found);
    EXPECT_EQ(BestLine(reading, 0), text.upper);
    EXPECT_EQ(BestLine(reading, 1), text.lower);
}

const Depth kDepths[] = {
    {"Binary", [](PIX* gray) { return PixPtr(pixThresholdToBinary(gray, 140)); }},
    {"Colour", [](PIX* gray) { return PixPtr(pixConvertTo32(gray)); }},
    {"Colormapped", [](PIX* gray) { return PixPtr(pixConvertGrayToColormap(gray)); }},
    {"FourBitColormapped", [](PIX* gray) { return PixPtr(pixThresholdTo4bpp(gray, 16, 1)); }},
    {"SixteenBit", [](PIX* gray) { return PixPtr(pixConvert8To16(gray, 8)); }},
};

INSTANTIATE_TEST_SUITE_P(Depths, ZoneReaderDepth, ::testing::ValuesIn(kDepths),
                         [](const ::testing::TestParamInfo<Depth>& row) { return std::string(row.param.name); });

// A colour page is read through its ink grey (PagePyramid's InkGrayOf)
// wherever the reader looks at it (locating on the page itself or on a halved
// level, sampling the lines): every score and the geometry come out as for the
// grey page made from it. The tint is strong enough for its chroma to count.
class ZoneReaderColour : public ZoneReaderTest, public ::testing::WithParamInterface<double> {};

TEST_P(ZoneReaderColour, ReadsAColourPageAsItsInkGrey) {
    const auto text = testing::MakeZoneText(37);
    PageOptions options;
    options.dpi = GetParam();
    options.angleDegrees = -2;
    const PixPtr gray = testing::RenderZonePage(text.upper, text.lower, options);
    const l_int32 width = pixGetWidth(gray.get()), height = pixGetHeight(gray.get());
    const PixPtr colour(pixCreate(width, height, 32));
    const PixPtr inkGray(pixCreate(width, height, 8));
    for (l_int32 y = 0; y < height; ++y)
        for (l_int32 x = 0; x < width; ++x) {
            l_uint32 v = 0;
            pixGetPixel(gray.get(), x, y, &v);
            const l_uint32 pixel = (v << 24) | (std::min<l_uint32>(255, v + 25) << 16) | ((v * 2 / 3) << 8);
            pixSetPixel(colour.get(), x, y, pixel);
            pixSetPixel(inkGray.get(), x, y, InkGrayOf(pixel));
        }
    const PageReading fromColour = Reader().Read(colour.get());
    const PageReading fromGray = Reader().Read(inkGray.get());
    ASSERT_TRUE(fromColour.found);
    ASSERT_TRUE(fromGray.found);
    EXPECT_EQ(BestLine(fromColour, 0), text.upper);
    EXPECT_EQ(BestLine(fromColour, 1), text.lower);
    for (std::size_t line = 0; line < fromGray.cells.size(); ++line)
        for (std::size_t k = 0; k < fromGray.cells[line].size(); ++k)
            EXPECT_EQ(fromColour.cells[line][k].score, fromGray.cells[line][k].score)
                << "line " << line << " cell " << k;
    EXPECT_EQ(fromColour.left, fromGray.left);
    EXPECT_EQ(fromColour.top, fromGray.top);
    EXPECT_EQ(fromColour.skewDegrees, fromGray.skewDegrees);
}

// 200 dpi: a page under 1400 pixels, searched at full size; 300 dpi: a larger one,
// searched on halved levels only.
INSTANTIATE_TEST_SUITE_P(Sizes, ZoneReaderColour, ::testing::Values(200.0, 300.0),
                         [](const ::testing::TestParamInfo<double>& row) {
                             return std::to_string(static_cast<int>(row.param)) + "dpi";
                         });

// A page photographed in low light: paper and ink both dark, the print
// standing out from the paper by a few tens of grey levels, soft and noisy.
class ZoneReaderLowLight : public ZoneReaderTest, public ::testing::WithParamInterface<double> {};

TEST_P(ZoneReaderLowLight, ReadsADimPage) {
    const auto text = testing::MakeZoneText(47);
    PageOptions options;
    options.dpi = 150;
    options.blurSigma = 0.8;
    const PixPtr page = testing::RenderZonePage(text.upper, text.lower, options);
    const double light = GetParam();
    for (l_int32 y = 0; y < pixGetHeight(page.get()); ++y)
        for (l_int32 x = 0; x < pixGetWidth(page.get()); ++x) {
            l_uint32 v = 0;
            pixGetPixel(page.get(), x, y, &v);
            pixSetPixel(page.get(), x, y, static_cast<l_uint32>(std::lround(v * light) + (x * 7 + y * 13) % 5));
        }
    ExpectLinesRead(Reader().Read(page.get()), {text.upper, text.lower});
}

INSTANTIATE_TEST_SUITE_P(Light, ZoneReaderLowLight, ::testing::Values(0.12, 0.15, 0.25),
                         [](const ::testing::TestParamInfo<double>& row) {
                             return "Light" + std::to_string(static_cast<int>(std::lround(row.param * 100)));
                         });

// Marks drawn over the zone in colour (a reviewer's ellipse round it, a
// translucent highlight box, a ballpoint line through it) are not print: the
// zone under them is found and read as without them.
struct Mark {
    const char* name;
    // Colours the page (32 bpp) given the zone's box in pixels.
    std::function<void(PIX* page, double left, double top, double right, double bottom)> draw;
};

class ZoneReaderMark : public ZoneReaderTest, public ::testing::WithParamInterface<Mark> {};

TEST_P(ZoneReaderMark, ReadsTheZoneUnderAColouredMark) {
    const auto text = testing::MakeZoneText(43);
    PageOptions options;
    options.dpi = 200;
    const PixPtr gray = testing::RenderZonePage(text.upper, text.lower, options);
    const PixPtr page(pixConvertTo32(gray.get()));
    const double pxPerMm = options.dpi / 25.4;
    const double left = options.zoneLeftMm * pxPerMm, top = options.zoneTopMm * pxPerMm;
    const double right = left + 44 * 2.54 * pxPerMm, bottom = top + (options.lineSpacingMm + 2.4) * pxPerMm;
    GetParam().draw(page.get(), left, top, right, bottom);
    ExpectLinesRead(Reader().Read(page.get()), {text.upper, text.lower});
}

// Every pixel of `page` for which `inside` holds, blended towards `colour`
// (0xRRGGBB) by `opacity` (multiplied, as ink or a highlighter lays it on paper).
void Paint(PIX* page, double opacity, l_uint32 colour, const std::function<bool(double, double)>& inside) {
    const double mark[3] = {static_cast<double>(colour >> 16), static_cast<double>((colour >> 8) & 0xff),
                            static_cast<double>(colour & 0xff)};
    for (l_int32 y = 0; y < pixGetHeight(page); ++y)
        for (l_int32 x = 0; x < pixGetWidth(page); ++x) {
            if (!inside(x, y)) continue;
            l_int32 rgb[3] = {};
            pixGetRGBPixel(page, x, y, &rgb[0], &rgb[1], &rgb[2]);
            for (int c = 0; c < 3; ++c)
                rgb[c] = static_cast<l_int32>(rgb[c] * (1 - opacity + opacity * mark[c] / 255.0));
            pixSetRGBPixel(page, x, y, rgb[0], rgb[1], rgb[2]);
        }
}

const Mark kMarks[] = {
    {"RedEllipseRoundTheZone",
     [](PIX* page, double left, double top, double right, double bottom) {
         // Drawn a little tight, so that it crosses the lines' ends.
         const double cx = (left + right) / 2, cy = (top + bottom) / 2;
         const double rx = (right - left) / 2 * 1.0, ry = (bottom - top) / 2 * 1.6;
         Paint(page, 1.0, 0xe02020, [&](double x, double y) {
             const double r = std::hypot((x - cx) / rx, (y - cy) / ry);
             return std::abs(r - 1) * std::min(rx, ry) < 2.5;
         });
     }},
    {"TranslucentRedBoxOverTheZone",
     [](PIX* page, double left, double top, double right, double bottom) {
         const double pad = 0.15 * (bottom - top);
         Paint(page, 0.45, 0xff3030, [&](double x, double y) {
             return x >= left - pad && x <= right - 6 * pad && y >= top - pad && y <= bottom + pad;
         });
     }},
    {"BlueBallpointThroughTheLines",
     [](PIX* page, double left, double top, double right, double bottom) {
         Paint(page, 0.85, 0x2040d0, [&](double x, double y) {
             const double t = (x - left) / (right - left);
             const double wave = top + (bottom - top) * (0.5 + 0.45 * std::sin(t * 9));
             return t >= 0.1 && t <= 0.9 && std::abs(y - wave) < 1.5;
         });
     }},
};

INSTANTIATE_TEST_SUITE_P(Marks, ZoneReaderMark, ::testing::ValuesIn(kMarks),
                         [](const ::testing::TestParamInfo<Mark>& row) { return std::string(row.param.name); });

TEST_F(ZoneReaderTest, ReadsTheSameOnSeveralThreadsAtOnce) {
    const auto text = testing::MakeZoneText(41);
    PageOptions options;
    options.dpi = 200;
    options.angleDegrees = 3;
    const PixPtr page = testing::RenderZonePage(text.upper, text.lower, options);
    // Leptonica's reference counts are not atomic: a reader that cloned the
    // page would free it under another thread's feet (seen under ASan).
    std::string results[4];
    std::vector<std::thread> threads;
    for (std::string& result : results)
        threads.emplace_back([page = page.get(), out = &result] {
            const PageReading reading = Reader().Read(page);
            *out = BestLine(reading, 0) + BestLine(reading, 1);
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, text.upper + text.lower);
}

TEST(ZoneReaderCreate, NamesTheMissingFont) {
    try {
        ZoneReader::Create("/nonexistent/OCRB.otf");
        FAIL() << "created without a font";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("/nonexistent/OCRB.otf"), std::string::npos) << message;
        EXPECT_NE(message.find("не найден"), std::string::npos) << message;
    }
}

TEST(ZoneReaderCreate, RefusesAFileThatIsNoFont) {
    EXPECT_THROW(ZoneReader::Create("/etc/hostname"), std::runtime_error);
}

}  // namespace
}  // namespace tescaro::reader
