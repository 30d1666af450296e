#pragma once
// The glyph models the zone reader matches cells against: every character of
// the zone alphabet rendered from the OCR-B font into a cell of fixed size.

#include "sdk/common/ZoneCells.h"

#include <array>
#include <string>
#include <vector>

namespace tescaro::reader {

// Geometry of a model cell, in model pixels. A cell is one character pitch wide;
// the font is scaled so that its advance equals kCellWidth.
struct CellGeometry {
    static constexpr int kCellWidth = 20;  // one pitch (2.54 mm on a document)
    static constexpr int kCellHeight = 25;  // tallest glyph (digits) plus a pixel above and below
    static constexpr int kBaselineRow = 23;  // glyphs stand on this row's top edge
};

// One glyph: darkness (0 paper .. 1 ink) over the cell, and the same values made
// zero-mean and unit-norm for correlation.
struct GlyphModel {
    char symbol = '?';
    std::vector<float> darkness;  // kCellWidth * kCellHeight, row-major
    std::vector<float> normalized;  // darkness - mean, divided by its norm
};

class GlyphModels {
public:
    // Renders the zone alphabet from the font file. Throws std::runtime_error with a
    // Russian message naming the file if it is missing or is not a usable OCR-B font.
    static GlyphModels Render(const std::string& fontPath);

    // In kZoneAlphabet order.
    const std::array<GlyphModel, kZoneAlphabetSize>& Models() const { return models_; }

    // The same glyphs printed with heavy ink: every stroke kHeavyGainPx wider
    // (and each glyph as much taller), as worn-in ribbons and over-inked
    // laser prints give them.
    static constexpr double kHeavyGainPx = 2.0;
    const std::array<GlyphModel, kZoneAlphabetSize>& HeavyModels() const { return heavyModels_; }

    // The same glyphs printed thin: every stroke kThinLossPx narrower (and
    // each glyph as much shorter), as a worn ribbon or a light toner setting
    // gives them.
    static constexpr double kThinLossPx = 1.5;
    const std::array<GlyphModel, kZoneAlphabetSize>& ThinModels() const { return thinModels_; }

    // The same glyphs as soft print shows them: blurred by a Gaussian of
    // kSoftBlursPx[level] model pixels. Print a few pixels high, enlarged to
    // the model cells, is that blurred by the camera's or scanner's blur of
    // about a page pixel; a sharp model matches its glyphs by their bulk and
    // misses the small strokes that tell E from F or O from 0.
    static constexpr int kSoftLevels = 4;
    static constexpr double kSoftBlursPx[kSoftLevels] = {1.2, 2.0, 3.0, 4.2};
    const std::array<GlyphModel, kZoneAlphabetSize>& SoftModels(int level) const {
        return softModels_[static_cast<std::size_t>(level)];
    }

    // How far apart the models of characters a and b lie: 1 less their
    // correlation, for the models as the font draws them (level -1) or the
    // soft ones of a level. Blur draws look-alikes together: the cells of
    // soft print fall this much less far apart.
    double Separation(int level, std::size_t a, std::size_t b) const {
        return separations_[static_cast<std::size_t>(level + 1)][a * kZoneAlphabetSize + b];
    }

    // Font size that was used, in model pixels per em.
    double PixelsPerEm() const { return pixelsPerEm_; }

private:
    std::array<GlyphModel, kZoneAlphabetSize> models_{};
    std::array<GlyphModel, kZoneAlphabetSize> heavyModels_{};
    std::array<GlyphModel, kZoneAlphabetSize> thinModels_{};
    std::array<std::array<GlyphModel, kZoneAlphabetSize>, kSoftLevels> softModels_{};
    std::array<std::vector<double>, kSoftLevels + 1> separations_{};
    double pixelsPerEm_ = 0;
};

}  // namespace tescaro::reader
