#pragma once
// The search of one direction of a page: the locator's candidates at each
// contrast, each read either way along its lines, the readings weighed against
// one another, and lines read short of a document's length read again longer.

#include "sdk/reader/CandidateReading.h"

#include <leptonica/allheaders.h>

#include <vector>

namespace tescaro::reader {

// A candidate read this well is the zone; the others are not tried.
constexpr double kConvincingCorrelation = 0.8;

// The best reading of the zones whose lines lie within kMaxAngle of `turn`
// (SearchDirections.h), read either way along them.
Attempt Search(const std::vector<PIX*>& pyramid, double turn, double pixelsPerEm, const CellClassifier& classifier);

// Whether an attempt read a zone of the shape some document has: two lines
// of 36 or 44 cells, or three of 30.
bool OfDocumentShape(const Attempt& attempt);

// Whether `attempt` is a better reading than `than`: of a document's shape
// where `than` is not, else the longer of two along the same lines when the
// shorter's print goes on past its ends, else read better.
bool Better(const Attempt& attempt, const Attempt& than);

// The mapping whose column a is `mapping`'s column a + columns (the strip
// begun that many columns further along), bent as it is; false where the
// mapping's bend reverses before it gets there.
bool ShiftedBy(const StripMapping& mapping, double columns, StripMapping& shifted);

// A zone of a document's shape whose lines start beside dense print (a block
// of security print, a column of text) may be read a cell or two early: the
// print is read as the first cells, and the lines' last cells are left out.
// A line is moved by the one or two cells that bring in cells past one end
// that match the models as glyphs do, for cells at the other end that match
// worse, and read again (each line's grid is fitted on its own). Nothing
// changes otherwise.
void SettleEnds(const std::vector<PIX*>& pyramid, Attempt& attempt, const CellClassifier& classifier);

}  // namespace tescaro::reader
