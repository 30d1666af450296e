// The cell grid along each line on generated pages whose damage once put it
// off the line's characters: a steep slant that foreshortens the far end of
// the lines, hairline print whose fillers leave almost no ink at the lines'
// ends, a tinted panel's edge beside lines of hairline fillers, a line of
// ordinary text set just above the zone, bold bars among hairlines, and
// glare or shadow hiding part of every line.

#include "GeneratedPages.h"
#include "sdk/reader/ZoneReader.h"

#include <gtest/gtest.h>

#include <string>

namespace tescaro::reader {
namespace {

using samples::Degradation;
using samples::Format;

using testing::GeneratedPageTest;
using testing::PageCase;

const PageCase kGridPages[] = {
    // The last cells of a line read "YW", "XY" or "X7" for fillers.
    {"SlantedVisaFarCells", Format::MrvA, Degradation::Perspective, 1111},
    {"SlantedPassportFarCells", Format::Td3, Degradation::Perspective, 1120},
    {"SlantedCardFarCells", Format::Td2, Degradation::Perspective, 1111},
    {"PhonePhotoOfAPassport", Format::Td3, Degradation::Phone, 1012},
    // The name line's grid two cells early: "LIERIKSSON" for "ERIKSSON".
    {"PanelEdgeBeforeHairlineNames", Format::Td1, Degradation::ThinInk, 1009},
    {"PanelEdgeBeforeHairlineNamesAgain", Format::Td1, Degradation::ThinInk, 1101},
    // The lines seem a cell short: 29 cells read where there are 30.
    {"HairlineFillersAtTheLinesEnds", Format::Td1, Degradation::ThinInk, 1014},
    // A line of text just above the zone pulled the first line's rows up:
    // "KKKKJJJJ" for its last fillers, "Z" for "7".
    {"TextJustAboveAPassportZone", Format::Td3, Degradation::TextNearZone, 1147},
    {"TextJustAboveACardZone", Format::Td1, Degradation::TextNearZone, 1147},
    // The text above and the first line were taken for a zone's two lines,
    // the second line for a third: "3 x 30", with a line of no zone's grid.
    {"TextJustAboveTakenForAZoneLine", Format::Russian, Degradation::TextNearZone, 1013},
    // One row of bold bars among hairline strokes passed for a stretch's
    // whole ink, so the rows drifted up along the line: "ZZR62222" for
    // "77789<<<<", and a "Y" for the first "I".
    {"HairlineVisaWithBoldBars", Format::MrvB, Degradation::ThinInk, 1122},
    {"SlantedCardFirstCell", Format::Td1, Degradation::Perspective, 1119},
    // A glare hid the end, or the start, of every line from the usual and the
    // faint search: what they saw reads as 2 x 26 to 2 x 31, no document's
    // shape. Print under a glare is found whole.
    {"PhotoWithTheLinesEndsUnderAGlare", Format::Td3, Degradation::Phone, 1131},
    {"PhotoWithTheLinesStartsUnderAGlare", Format::Td3, Degradation::Phone, 1146},
    {"PhotoOfACardWithTheLinesStartsUnderAGlare", Format::Td2, Degradation::Phone, 1146},
    // A glare hid the last eight cells of a passport's lines from the usual
    // search, and what it saw reads well as a card's 2 x 36 zone, "P<NZL..."
    // cut short. The lines go on past their ends with print, so the search
    // goes on and finds them whole.
    {"PhotoOfAPassportReadAsACardUnderAGlare", Format::Td3, Degradation::Phone, 1143},
};

class ReaderGridPage : public GeneratedPageTest {};

TEST_P(ReaderGridPage, ReadsEveryCellOfEveryLine) { ExpectLinesAsPrinted(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Pages, ReaderGridPage, ::testing::ValuesIn(kGridPages),
                         [](const ::testing::TestParamInfo<PageCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tescaro::reader
