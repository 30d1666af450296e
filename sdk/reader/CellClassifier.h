#pragma once
// Scores the cells of a line strip against the glyph models (CellClassifier.cpp;
// how a line's ink stands against them, MeasureShape and MeasureDrift, in
// LineShape.cpp).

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
    // Keeps the models' normalized values side by side for the correlations;
    // `models` must outlive the classifier.
    explicit CellClassifier(const GlyphModels& models);

    // Matches the cells of a strip whose cell k spans columns
    // [firstColumn + k * kCellWidth, ... + kCellWidth) and whose glyphs stand on
    // row baselineRow, trying small offsets around that place. A line whose
    // glyphs stand further off that row at an end than the offsets reach (its
    // baseline runs aslant through the strip, or well above or below that
    // row) is straightened and matched again, the second reading kept where
    // it matches better (and straightened once more from it while it still
    // stands a row off). A line whose ink is taller or shorter than the
    // models' (a page seen at a slant, a camera tilted), or much heavier or
    // lighter, is matched again at the height its ink shows and against the
    // heavy or thin models; the second reading is kept where it matches
    // better (the whole line's, or, near the models' height, that of the
    // cells whose two best models came close, the only ones matched again).
    // A cell whose two best models came close is told again from where only
    // one of them has ink, against its own paper and ink: where that shows
    // its pick more plainly than its whole ink does, the runner-up stands
    // further back (never nearer, and the pick stays).
    std::vector<CellMatch> Match(const Strip& strip, int firstColumn, int baselineRow, int cells) const;

    // Matches as Match does, then against the soft models (GlyphModels) too,
    // at every blur, on the strip as Match straightened and rescaled it; the
    // models that match the line best on average read it, soft ones only
    // when they match clearly better; a cell's lead over the other
    // characters read by slightly soft models is stretched back towards what
    // the font's models would show (blur draws look-alikes together). For
    // small print, enlarged to the model cells many times over together with
    // the page's blur, once its zone is found (soft models match other print
    // better too, so they do not take part in telling a zone from other
    // print).
    std::vector<CellMatch> MatchSoftPrint(const Strip& strip, int firstColumn, int baselineRow, int cells) const;

    // Matches the cells against the models as the font draws them, at the
    // small offsets only: no straightening, no other height or weight (for
    // a few cells, whose line was read already).
    std::vector<CellMatch> MatchPlain(const Strip& strip, int firstColumn, int baselineRow, int cells) const {
        return MatchWith(normal_, strip, firstColumn, baselineRow, cells);
    }

    // The models a line is told against: as the font draws its glyphs, or
    // those of heavy or of thin print (GlyphModels).
    enum class Weight { Plain, Heavy, Thin };

    // How a line's ink compares with the models of the characters it was read
    // as, from the ink per strip row over all its cells: the glyphs are `scale`
    // times as tall as the models' about the baseline, which lies `shift` rows
    // below baselineRow, and hold `inkRatio` times the models' ink.
    struct LineShape {
        double scale = 1, shift = 0, inkRatio = 1;
    };
    LineShape MeasureShape(const Strip& strip, int firstColumn, int baselineRow, const std::vector<CellMatch>& matches,
                           Weight weight = Weight::Plain) const;

    // Where the glyphs of a line stand against baselineRow along it: their
    // baseline lies atMiddle + slope * (x - middle) rows below it at column
    // x, middle being the middle of the line's cells. Fitted to the baselines
    // of blocks of cells, from the ink per strip row and the models of the
    // characters they were read as, so that a few blocks far off do not move
    // it. None where the glyphs of a block stand so far off that they run out
    // of the strip, or where too few blocks lie near one straight baseline.
    struct Drift {
        double atMiddle = 0, slope = 0;
    };
    Drift MeasureDrift(const Strip& strip, int firstColumn, int baselineRow,
                       const std::vector<CellMatch>& matches) const;

    // Turns correlations into probabilities that add up to 1. A poor best match
    // leaves probability spread over all characters rather than claiming one.
    static CellScores Calibrate(const CellMatch& match);

private:
    struct ModelSet {
        std::vector<float> templates;  // kZoneAlphabetSize models of kCellWidth * kCellHeight, one after another
        std::vector<double> rowInk;  // kZoneAlphabetSize models of kCellHeight row sums of darkness
        std::vector<float> darkness;  // kZoneAlphabetSize models' darkness, as templates
    };
    static ModelSet Gather(const std::array<GlyphModel, kZoneAlphabetSize>& models);
    // One cell whose model cell's top-left corner is at (left, top), and the
    // small offsets around it.
    void MatchCell(const ModelSet& set, const Strip& strip, int left, int top, CellMatch& match) const;
    const ModelSet& Set(Weight weight) const;
    // Match, keeping in `used`, when given, the strip as straightened and
    // rescaled for the reading returned (left as it is when the reading is
    // of the strip as given).
    std::vector<CellMatch> MatchKeeping(const Strip& strip, int firstColumn, int baselineRow, int cells, Strip* used,
                                        const ModelSet** usedSet) const;
    // The leads of the cells whose best models came close, told again from
    // where those models differ: `set` read the cells from `strip`.
    void TellCloseApart(const ModelSet& set, const Strip& strip, int firstColumn, int baselineRow,
                        std::vector<CellMatch>& matches) const;
    std::vector<CellMatch> MatchWith(const ModelSet& set, const Strip& strip, int firstColumn, int baselineRow,
                                     int cells) const;

    const GlyphModels& models_;  // outlives the classifier
    ModelSet normal_, heavy_, thin_;
};

}  // namespace tescaro::reader
