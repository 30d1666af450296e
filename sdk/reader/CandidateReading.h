#pragma once
// Reading a zone candidate's lines: a first strip along each band, the count
// of cells the lines' ink shows, a fit of every line's cells on its strip, a
// second strip that puts each cell on a model cell, the cells matched against
// the models; and, beside two lines, a probe for a third the locator missed.

#include "sdk/reader/CellClassifier.h"
#include "sdk/reader/GlyphModels.h"
#include "sdk/reader/LineStrip.h"
#include "sdk/reader/ZoneLocator.h"

#include <leptonica/allheaders.h>

#include <vector>

namespace tescaro::reader {

constexpr int kCell = CellGeometry::kCellWidth;
constexpr int kMarginCells = 2;  // strip columns left and right of the line, in cells
constexpr int kStripMargin = 6;  // strip rows above and below a model cell
constexpr int kStripHeight = CellGeometry::kCellHeight + 2 * kStripMargin;
// The lengths documents have; a count among them is preferred to one that
// fits only a little better (noise and blur blur the last cell's edge).
constexpr int kDocumentLengths[] = {30, 36, 44};

struct LineReading {
    StripMapping mapping;  // final strip: cell k at columns kMarginCells*kCell + k*kCell
    std::vector<CellMatch> matches;
    double quality = 0;
    double meanCorrelation = 0;
    int seenFrom = 0, seenTo = 0;  // the cells within the ink the locator saw of the line
};

struct Attempt {
    std::vector<LineReading> lines;
    double score = -1;  // mean best correlation, with the three-line bonus; -1 when refused
    // Read past what the locator saw, into glare or shadow: the cells it did
    // not see are not sure, however well they match.
    bool unseenInDoubt = false;
    // Lines of a card's length (36) whose print goes on past an end, in cells
    // that match the models as a zone's do: a glare or shadow may have hidden
    // the rest of a longer zone, so the reading does not end the search, and
    // a longer one along the same lines is preferred to it.
    bool mayGoOn = false;
};

// Reads a candidate's lines as cells of the count their ink shows, or, when
// `cellsWanted` is given, as that many cells, of the pitch of the count the
// ink shows, from where the ink starts, or from cellsBefore cells before it
// (thin fillers at a line's end may show no ink the locator sees; glare or
// shadow may hide a longer part of the lines).
Attempt ReadCandidate(const std::vector<PIX*>& pyramid, const ZoneCandidate& candidate, double pixelsPerEm,
                      const CellClassifier& classifier, int cellsWanted = 0, int cellsBefore = 0);

}  // namespace tescaro::reader
