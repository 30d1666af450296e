// The reader on generated photo-like pages whose damage hides part of the
// zone from a search tuned to the page's boldest print: faded hairline
// strokes, a glare band, a line of ordinary text touching the zone.

#include "GeneratedPages.h"
#include "sdk/reader/PagePyramid.h"
#include "sdk/reader/SearchDirections.h"
#include "sdk/reader/TurnCheck.h"
#include "sdk/reader/ZoneLocator.h"
#include "sdk/reader/ZoneReader.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

namespace tescaro::reader {
namespace {

using samples::Degradation;
using samples::Format;

using testing::GeneratedPageTest;
using testing::MakePage;
using testing::PageCase;

// Each page's zone was missed or misread before faint print and print under
// a glare were looked for, a line's pieces either side of a glare joined, and
// touching print cut away.
const PageCase kPhotoPages[] = {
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

class ReaderPhotoPage : public GeneratedPageTest {};

TEST_P(ReaderPhotoPage, ReadsEveryLine) { ExpectLinesAsPrinted(GetParam()); }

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
    for (const PageWithoutZone& row : kPagesWithoutZone) {
        SCOPED_TRACE(row.name);
        const auto made = MakePage(row.format, row.seed, Degradation::NoZone);
        ASSERT_TRUE(made.image);
        EXPECT_FALSE(ZoneReader::Create()->Read(made.image.get()).found);
    }
}

// The check that spares a page the turned searches that would find nothing
// must never rule out one that finds something: on pages turned every way,
// photographed, and without a zone, every direction a search finds a
// candidate in is one the check lets through. On the pages without a zone it
// rules every turned direction out (what it is there for).
const PageCase kCheckedPages[] = {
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
    for (const PageCase& row : kCheckedPages) {
        SCOPED_TRACE(row.name);
        const auto made = MakePage(row.format, row.seed, row.degradation);
        ASSERT_TRUE(made.image);
        const PagePyramid pyramid(made.image.get());
        TurnCheck check(pyramid.Levels());
        for (const double turn : kTurnedSearches) {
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
                         [](const ::testing::TestParamInfo<PageCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tescaro::reader
