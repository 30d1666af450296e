// The reader on generated photo-like pages whose damage hides part of the
// zone from a search tuned to the page's boldest print: faded hairline
// strokes, a glare band, a line of ordinary text touching the zone.

#include "Generate.h"
#include "sdk/reader/PagePyramid.h"
#include "sdk/reader/ZoneLocator.h"
#include "sdk/reader/ZoneReader.h"

#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <numbers>
#include <ostream>
#include <string>

namespace tescaro::reader {
namespace {

using samples::Degradation;
using samples::Format;

struct PhotoPage {
    const char* name;
    Format format;
    Degradation degradation;
    std::uint64_t seed;  // one the generator damages so
};

// Each page's zone was missed or misread before faint print and print under
// a glare were looked for, a line's pieces either side of a glare joined, and
// touching print cut away.
const PhotoPage kPhotoPages[] = {
    {"HairlineStrokesBesideBoldPrint", Format::Td3, Degradation::ThinInk, 1001},
    {"GlareAcrossACardsLines", Format::Td1, Degradation::Glare, 1000},
    {"GlareLeavingPartOfEachLine", Format::MrvB, Degradation::Glare, 1000},
    {"TextTouchingThePassportZone", Format::Td3, Degradation::TextNearZone, 1004},
    {"TextTouchingTheCardZone", Format::Td2, Degradation::TextNearZone, 1004},
    // Phone photos: hairline strokes blurred, a glare over part of the zone
    // that leaves its print too little contrast for the faint search, and
    // chevrons whose run the coarser levels close only with the glare's
    // strokes carried down to them.
    {"PhoneGlareOverAPassportZone", Format::Td3, Degradation::Phone, 1001},
    {"PhoneGlareOverAVisaZone", Format::MrvB, Degradation::Phone, 1001},
    {"PhoneGlareOverTheFillersOfAPassport", Format::Td3, Degradation::Phone, 1105},
    // The glare hides the zone, and the faint or the usual search reads a
    // block of ordinary print, poorly, as a zone of a document's shape.
    {"PhoneGlareBesideOrdinaryPrint", Format::Russian, Degradation::Phone, 1111},
    {"PhoneGlareBesideOrdinaryPrintAtTheUsualContrast", Format::Russian, Degradation::Phone, 1118},
    {"PhoneGlareBesideOrdinaryPrintOnACard", Format::Td1, Degradation::Phone, 1119},
};

void PrintTo(const PhotoPage& page, std::ostream* out) { *out << page.name; }

class ReaderPhotoPage : public ::testing::TestWithParam<PhotoPage> {
protected:
    static void SetUpTestSuite() { reader_ = ZoneReader::Create().release(); }
    static void TearDownTestSuite() {
        delete reader_;
        reader_ = nullptr;
    }
    static ZoneReader* reader_;
};
ZoneReader* ReaderPhotoPage::reader_ = nullptr;

TEST_P(ReaderPhotoPage, ReadsEveryLine) {
    const PhotoPage& row = GetParam();
    static const samples::PageRenderer renderer(300);
    const samples::GeneratedPage page =
        samples::Generate(samples::PageRequest{row.format, row.seed, 300, row.degradation, std::nullopt}, renderer);
    const QByteArray file = samples::EncodeFile(page, row.degradation);
    ASSERT_FALSE(file.isEmpty());
    PixPtr image(pixReadMem(reinterpret_cast<const l_uint8*>(file.constData()), static_cast<std::size_t>(file.size())));
    ASSERT_TRUE(image);

    const ZoneReading reading = reader_->Read(image.get());
    ASSERT_TRUE(reading.found);
    ASSERT_EQ(reading.cells.size(), page.zone.size());
    for (std::size_t line = 0; line < page.zone.size(); ++line) {
        std::string text;
        for (const CellScores& cell : reading.cells[line]) text += cell.Best();
        EXPECT_EQ(text, page.zone[line]) << "line " << line;
    }
}

// Pages of ordinary print only, whose text lines the faint-print search once
// took for a zone of two lines of 30 cells.
struct PageWithoutZone {
    const char* name;
    Format format;
    std::uint64_t seed;
};

const PageWithoutZone kPagesWithoutZone[] = {
    {"PassportPageA", Format::Td3, 1011},
    {"PassportPageB", Format::Td3, 1016},
    {"PassportPageC", Format::Td3, 1017},
    {"CardPage", Format::Td1, 1016},
};

TEST(ReaderPageWithoutZone, FindsNoZone) {
    static const samples::PageRenderer renderer(300);
    for (const PageWithoutZone& row : kPagesWithoutZone) {
        SCOPED_TRACE(row.name);
        const samples::GeneratedPage page = samples::Generate(
            samples::PageRequest{row.format, row.seed, 300, Degradation::NoZone, std::nullopt}, renderer);
        const QByteArray file = samples::EncodeFile(page, Degradation::NoZone);
        ASSERT_FALSE(file.isEmpty());
        PixPtr image(
            pixReadMem(reinterpret_cast<const l_uint8*>(file.constData()), static_cast<std::size_t>(file.size())));
        ASSERT_TRUE(image);
        EXPECT_FALSE(ZoneReader::Create()->Read(image.get()).found);
    }
}

// The check that spares a page the turned searches that would find nothing
// must never rule out one that finds something: on pages turned every way,
// photographed, and without a zone, every direction a search finds a
// candidate in is one the check lets through. On the pages without a zone it
// rules every turned direction out (what it is there for).
struct CheckedPage {
    const char* name;
    Format format;
    Degradation degradation;
    std::uint64_t seed;
};

const CheckedPage kCheckedPages[] = {
    {"TurnedPassport", Format::Td3, Degradation::Turned, 1012},
    {"TurnedVisa", Format::MrvB, Degradation::Turned, 1012},
    {"TurnedCard", Format::Td1, Degradation::Turned, 1003},
    {"SkewedPassport", Format::Td3, Degradation::Skew, 1001},
    {"SkewedCard", Format::Td2, Degradation::Skew, 1005},
    {"PhonePassport", Format::Td3, Degradation::Phone, 1001},
    {"PhoneCardUnderGlare", Format::Td1, Degradation::Phone, 1119},
    {"PassportPageWithoutZone", Format::Td3, Degradation::NoZone, 1011},
    {"CardPageWithoutZone", Format::Td1, Degradation::NoZone, 1016},
    {"RussianPageWithoutZone", Format::Russian, Degradation::NoZone, 1008},
};

TEST(TurnCheck, LetsThroughEveryDirectionASearchFindsSomethingIn) {
    static const samples::PageRenderer renderer(300);
    constexpr double kSixth = std::numbers::pi / 6;
    for (const CheckedPage& row : kCheckedPages) {
        SCOPED_TRACE(row.name);
        const samples::GeneratedPage page =
            samples::Generate(samples::PageRequest{row.format, row.seed, 300, row.degradation, std::nullopt}, renderer);
        const QByteArray file = samples::EncodeFile(page, row.degradation);
        ASSERT_FALSE(file.isEmpty());
        PixPtr image(
            pixReadMem(reinterpret_cast<const l_uint8*>(file.constData()), static_cast<std::size_t>(file.size())));
        ASSERT_TRUE(image);
        const PagePyramid pyramid(image.get());
        TurnCheck check(pyramid.Levels());
        for (const double turn : {3 * kSixth, kSixth, -kSixth, 2 * kSixth, -2 * kSixth}) {
            SCOPED_TRACE(turn * 180 / std::numbers::pi);
            LocatorCache cache;
            std::size_t found = 0;
            for (const StrokeContrast contrast : {StrokeContrast::Usual, StrokeContrast::Faint, StrokeContrast::Glare})
                found += LocateZoneCandidates(pyramid.Levels(), 6, turn, contrast, &cache).size();
            const bool may = check.MayHoldLines(turn);
            if (found > 0) {
                EXPECT_TRUE(may) << found << " candidates";
            }
            if (row.degradation == Degradation::NoZone) {
                EXPECT_FALSE(may);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ReaderPhotoPage, ::testing::ValuesIn(kPhotoPages),
                         [](const ::testing::TestParamInfo<PhotoPage>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tescaro::reader
