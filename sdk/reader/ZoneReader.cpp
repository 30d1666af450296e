#include "sdk/reader/ZoneReader.h"

#include "sdk/reader/CellClassifier.h"
#include "sdk/reader/GlyphModels.h"
#include "sdk/reader/LineStrip.h"
#include "sdk/reader/PagePyramid.h"
#include "sdk/reader/ZoneLocator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tescaro::reader {
namespace {

constexpr int kCell = CellGeometry::kCellWidth;
constexpr int kMarginCells = 2;  // strip columns left and right of the line, in cells
constexpr int kStripWidth = (kZoneLineLength + 2 * kMarginCells) * kCell;
constexpr int kStripMargin = 6;  // strip rows above and below a model cell
constexpr int kStripHeight = CellGeometry::kCellHeight + 2 * kStripMargin;
// Where the middle of a line's ink sits in a model cell (the half-height
// crossings of OCR-B capitals, digits and fillers average about 0.37 em above
// the baseline).
constexpr double kInkMiddleEm = 0.37;
// OCR-B capitals are 0.70 em high.
constexpr double kCapitalHeightEm = 0.70;
// The first glyph's ink starts about 0.19 of a cell after the cell's edge.
constexpr double kLeadingInk = 0.19;
// A line's ink spans 43 cells plus most of one more.
constexpr double kInkSpanCells = 43.7;
// Below this mean best correlation the "zone" is something else.
constexpr double kMinimumZoneCorrelation = 0.55;
constexpr int kCandidatesTried = 4;
// A candidate read this well is the zone; the others are not tried.
constexpr double kConvincingCorrelation = 0.8;

struct LineReading {
    StripMapping mapping;  // final strip: cell k at columns kMarginCells*kCell + k*kCell
    std::vector<CellMatch> matches;
    double quality = 0;
};

struct Attempt {
    LineReading lines[kZoneLines];
    double meanCorrelation = -1;
};

// Reads one line given its band: a first strip through the band's axis finds the
// line's cells and middle; a second strip, corrected, puts every cell on a model cell.
LineReading ReadLine(const std::vector<PIX*>& pyramid, const LineBand& band, double angle, double pitch,
                     double pixelsPerEm, const CellClassifier& classifier) {
    const double step = pitch / kCell;  // page pixels per strip pixel
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double middleRow = kStripMargin + CellGeometry::kBaselineRow - kInkMiddleEm * pixelsPerEm;
    // The band's left end is the first glyph's ink.
    const double leftInkColumn = kMarginCells * kCell + kLeadingInk * kCell;
    StripMapping first;
    first.alongX = ux * step;
    first.alongY = uy * step;
    first.acrossX = -uy * step;
    first.acrossY = ux * step;
    const double startX = band.centerX + band.start * ux, startY = band.centerY + band.start * uy;
    first.originX = startX - leftInkColumn * first.alongX - middleRow * first.acrossX;
    first.originY = startY - leftInkColumn * first.alongY - middleRow * first.acrossY;
    const Strip rough = SampleStrip(pyramid, first, kStripWidth, kStripHeight);
    const LineFit fit = FitLine(rough, kMarginCells * kCell, kCell, kZoneLineLength);

    // Second strip: column a maps to rough column fit.firstCell + (a - margin) * fit.pitch / kCell;
    // rows follow the ink's middle across the line.
    const double scale = fit.pitch / kCell;
    const double roughCentre = fit.firstCell + kZoneLineLength * fit.pitch / 2;
    const double a0 = fit.firstCell - kMarginCells * kCell * scale;  // rough column of new column 0
    // rough (a, b) = (a0 + scale * a', b' + (fit.centerRow - middleRow) + fit.slope * (a0 + scale * a' - roughCentre))
    const double rowOffset = fit.centerRow - middleRow + fit.slope * (a0 - roughCentre);
    LineReading line;
    StripMapping& exact = line.mapping;
    exact.originX = first.X(a0, rowOffset);
    exact.originY = first.Y(a0, rowOffset);
    exact.alongX = scale * (first.alongX + fit.slope * first.acrossX);
    exact.alongY = scale * (first.alongY + fit.slope * first.acrossY);
    exact.acrossX = first.acrossX;
    exact.acrossY = first.acrossY;
    // Keep the strip's pixels square after the correction.
    const double alongLength = std::hypot(exact.alongX, exact.alongY);
    const double acrossLength = std::hypot(exact.acrossX, exact.acrossY);
    exact.acrossX *= alongLength / acrossLength;
    exact.acrossY *= alongLength / acrossLength;
    // Rescaling rows moved the ink's middle; keep it on middleRow.
    exact.originX += middleRow * (first.acrossX - exact.acrossX);
    exact.originY += middleRow * (first.acrossY - exact.acrossY);
    const Strip fine = SampleStrip(pyramid, exact, kStripWidth, kStripHeight);
    line.matches = classifier.Match(fine, kMarginCells * kCell, kStripMargin + CellGeometry::kBaselineRow, kZoneLineLength);
    line.quality = fit.quality;
    return line;
}

Attempt ReadCandidate(const std::vector<PIX*>& pyramid, const ZoneCandidate& candidate, double pixelsPerEm,
                      const CellClassifier& classifier) {
    Attempt attempt;
    const double angle = (candidate.lines[0].angle + candidate.lines[1].angle) / 2;
    double span = 0;
    for (const LineBand& band : candidate.lines) span += (band.end - band.start) / 2;
    const double pitch = span / kInkSpanCells;
    double total = 0;
    for (int i = 0; i < kZoneLines; ++i) {
        attempt.lines[i] = ReadLine(pyramid, candidate.lines[i], angle, pitch, pixelsPerEm, classifier);
        for (const CellMatch& match : attempt.lines[i].matches) total += static_cast<double>(match.best);
    }
    attempt.meanCorrelation = total / (kZoneLines * kZoneLineLength);
    return attempt;
}

void DescribeGeometry(const Attempt& attempt, double pixelsPerEm, ZoneReading& reading) {
    double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
    for (const LineReading& line : attempt.lines) {
        const double left = kMarginCells * kCell, right = left + kZoneLineLength * kCell;
        const double top = kStripMargin, bottom = kStripMargin + CellGeometry::kBaselineRow;
        for (double a : {left, right})
            for (double b : {top, bottom}) {
                minX = std::min(minX, line.mapping.X(a, b));
                maxX = std::max(maxX, line.mapping.X(a, b));
                minY = std::min(minY, line.mapping.Y(a, b));
                maxY = std::max(maxY, line.mapping.Y(a, b));
            }
    }
    reading.left = static_cast<int>(std::floor(minX));
    reading.top = static_cast<int>(std::floor(minY));
    reading.width = static_cast<int>(std::ceil(maxX)) - reading.left + 1;
    reading.height = static_cast<int>(std::ceil(maxY)) - reading.top + 1;
    double angle = 0, step = 0;
    for (const LineReading& line : attempt.lines) {
        angle += std::atan2(line.mapping.alongY, line.mapping.alongX) / kZoneLines;
        step += std::hypot(line.mapping.alongX, line.mapping.alongY) / kZoneLines;
    }
    reading.skewDegrees = angle * 180.0 / 3.14159265358979;
    reading.characterHeightPx = kCapitalHeightEm * pixelsPerEm * step;
}

}  // namespace

ZoneReader::ZoneReader(std::unique_ptr<GlyphModels> models) : models_(std::move(models)) {}
ZoneReader::~ZoneReader() = default;

std::unique_ptr<ZoneReader> ZoneReader::Create() { return Create(TESCARO_OCRB_FONT); }

std::unique_ptr<ZoneReader> ZoneReader::Create(const std::string& fontPath) {
    auto models = std::make_unique<GlyphModels>(GlyphModels::Render(fontPath));
    return std::unique_ptr<ZoneReader>(new ZoneReader(std::move(models)));
}

ZoneReading ZoneReader::Read(PIX* page) const {
    ZoneReading reading;
    if (page == nullptr || pixGetWidth(page) < 16 || pixGetHeight(page) < 16) return reading;
    try {
        const PagePyramid levels(page);
        const std::vector<PIX*>& pyramid = levels.Levels();
        if (pyramid.empty()) return reading;

        const CellClassifier classifier(*models_);
        Attempt best;
        for (const ZoneCandidate& candidate : LocateZoneCandidates(pyramid, kCandidatesTried)) {
            Attempt attempt = ReadCandidate(pyramid, candidate, models_->PixelsPerEm(), classifier);
            if (attempt.meanCorrelation > best.meanCorrelation) best = std::move(attempt);
            if (best.meanCorrelation >= kConvincingCorrelation) break;
        }
        if (best.meanCorrelation < kMinimumZoneCorrelation) return reading;

        reading.found = true;
        for (const LineReading& line : best.lines) {
            std::vector<CellScores> cells;
            for (const CellMatch& match : line.matches) cells.push_back(CellClassifier::Calibrate(match));
            reading.cells.push_back(std::move(cells));
        }
        DescribeGeometry(best, models_->PixelsPerEm(), reading);
    } catch (const std::bad_alloc&) {
        return ZoneReading{};  // a page too large for the memory left reads as no zone
    }
    return reading;
}

}  // namespace tescaro::reader
