#pragma once
// Scores the cells of a line strip against the glyph models.

#include "sdk/common/ZoneCells.h"
#include "sdk/reader/GlyphModels.h"
#include "sdk/reader/LineStrip.h"

#include <vector>

namespace tescaro::reader {

// How one cell matched: the correlation with each model at its best offset.
struct CellMatch {
    std::array<float, kZoneAlphabetSize> correlation{};
    float best = 0;
};

class CellClassifier {
public:
    // Keeps the models' normalized values side by side for the correlations.
    explicit CellClassifier(const GlyphModels& models);

    // Matches the cells of a strip whose cell k spans columns
    // [firstColumn + k * kCellWidth, ... + kCellWidth) and whose glyphs stand on
    // row baselineRow, trying small offsets around that place.
    std::vector<CellMatch> Match(const Strip& strip, int firstColumn, int baselineRow, int cells) const;

    // Turns correlations into probabilities that add up to 1. A poor best match
    // leaves probability spread over all characters rather than claiming one.
    static CellScores Calibrate(const CellMatch& match);

private:
    std::vector<float> templates_;  // kZoneAlphabetSize models of kCellWidth * kCellHeight, one after another
};

}  // namespace tescaro::reader
