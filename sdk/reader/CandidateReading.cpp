#include "sdk/reader/CandidateReading.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace tescaro::reader {
namespace {

// Where the middle of a line's ink sits in a model cell (the half-height
// crossings of OCR-B capitals, digits and fillers average about 0.37 em above
// the baseline).
constexpr double kInkMiddleEm = 0.37;
// The first glyph's ink starts about 0.19 of a cell after the cell's edge, and
// a line's ink spans all its cells but about 0.3 of the last.
constexpr double kLeadingInk = 0.19;
constexpr double kTrailingPaper = 0.3;
// The line lengths the cell count is chosen from: every document's (30, 36,
// 44) and the lengths around them, so that a zone of another shape is still
// read as what it is.
constexpr int kFewestCells = 24;
constexpr int kMostCells = 50;
// A count among the lengths documents have (kDocumentLengths) wins over one
// that fits up to this much better.
constexpr double kDocumentLengthPreference = 0.2;
// The first strip of a line assumes this many cells (the middle of the range),
// so that it is within a quarter of the true pitch whatever the count.
constexpr double kAssumedCells = 36;
// The pitches looked for on a line's thirds, as shares of the pitch of
// kAssumedCells cells: every count's, foreshortened by up to a fifth either way.
constexpr double kShortestPitch = (kAssumedCells - 0.35) / kMostCells / 1.2;
constexpr double kLongestPitch = (kAssumedCells - 0.35) / kFewestCells * 1.2;
// A pitch that changes by less than this share along the whole line is not
// corrected (the estimate is about this good).
constexpr double kLeastForeshortening = 0.04;
// The strips the count is chosen on have pixels up to this many times a model pixel.
constexpr double kCountStripCoarsening = 2.0;
// Below this mean best correlation the "zone" is something else; every line
// of a zone must reach kMinimumLineCorrelation, so that a line of other print
// next to the zone is not taken for one of its lines.
constexpr double kMinimumZoneCorrelation = 0.55;
constexpr double kMinimumLineCorrelation = 0.5;
// A zone read well on three lines is preferred to two of its lines read alone.
constexpr double kThreeLineBonus = 0.05;
// Two lines further apart than this many line thicknesses may have a third
// between them that the locator missed.
constexpr double kGapForMiddleLine = 2.3;
// A line of print beside two zone lines is taken for a third zone line when
// its cells fit the zone's grid nearly as well as theirs...
constexpr double kProbeAgreement = 0.7;
// ...holds nearly as much ink, and its characters match the models nearly as well.
constexpr double kProbeInk = 0.5;
constexpr double kProbeCorrelationDrop = 0.15;
// The grid qualities of a zone's lines lie within this of one another.
constexpr double kLineQualitySpread = 0.4;

// A strip along a band: its ink starts at column leftInkColumn, whose middle
// row is middleRow, and a strip column is `step` page pixels on average over
// the band. A band seen in perspective has a pitch that changes along it by
// `gradient` of itself per page pixel (0 square on); the strip then bends so
// that every cell is as many columns wide.
StripMapping AlongBand(const LineBand& band, double angle, double step, double leftInkColumn, double middleRow,
                       double gradient = 0) {
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double span = band.end - band.start;
    // Page pixels per column where the ink starts, and the bend that keeps
    // the columns in step with the pitch from there on.
    const double startStep = step * (1 - gradient * span / 2);
    const double stepTimesBend = step * gradient * startStep / 2;
    const double columnStep = startStep - 2 * leftInkColumn * stepTimesBend;
    StripMapping mapping;
    mapping.bend = gradient == 0 || columnStep <= 0 ? 0 : stepTimesBend / columnStep;
    const double unit = mapping.bend == 0 ? step : columnStep;
    mapping.pivotRow = middleRow;
    mapping.alongX = ux * unit;
    mapping.alongY = uy * unit;
    mapping.acrossX = -uy * unit;
    mapping.acrossY = ux * unit;
    const double startX = band.centerX + band.start * ux, startY = band.centerY + band.start * uy;
    const double startColumn = leftInkColumn + mapping.bend * leftInkColumn * leftInkColumn;
    mapping.originX = startX - startColumn * mapping.alongX - middleRow * mapping.acrossX;
    mapping.originY = startY - startColumn * mapping.alongY - middleRow * mapping.acrossY;
    return mapping;
}

// The strip column a page distance `distance` along the mapping's line from column `from`.
double ColumnAfter(const StripMapping& mapping, double from, double distance) {
    const double unit = std::hypot(mapping.alongX, mapping.alongY);
    const double target = from + mapping.bend * from * from + distance / unit;
    if (mapping.bend == 0) return target;
    return (-1 + std::sqrt(std::max(0.0, 1 + 4 * mapping.bend * target))) / (2 * mapping.bend);
}

// A first strip through a band's axis, about one model cell per cell whatever
// the line's length, with the band's ink starting at kMarginCells cells.
struct RoughLine {
    StripMapping mapping;
    Strip strip;
    double inkFrom = 0, inkTo = 0;  // strip columns of the band's ink
};

// With cellsBefore and cellsAfter, the strip also takes in that many cells
// before the band's ink and after it (of a line the locator saw only part of).
RoughLine SampleRough(const std::vector<PIX*>& pyramid, const LineBand& band, double angle, double step,
                      double middleRow, double leadingInk = 0, int height = kStripHeight, double gradient = 0,
                      int cellsBefore = 0, int cellsAfter = 0) {
    RoughLine rough;
    rough.inkFrom = (kMarginCells + cellsBefore) * kCell + leadingInk;
    rough.mapping = AlongBand(band, angle, step, rough.inkFrom, middleRow, gradient);
    rough.inkTo = ColumnAfter(rough.mapping, rough.inkFrom, band.end - band.start);
    const int width = static_cast<int>(std::ceil(rough.inkTo)) + (kMarginCells + 1 + cellsAfter) * kCell;
    rough.strip = SampleStrip(pyramid, rough.mapping, width, height);
    return rough;
}

// A band where a third line of a two-line candidate would be, if there is
// one: between the two when they are far apart, else one line's spacing above
// the upper line or below the lower one.
LineBand Shifted(const LineBand& band, double dx, double dy) {
    LineBand shifted = band;
    shifted.centerX += dx;
    shifted.centerY += dy;
    return shifted;
}

// The strip whose cell k is at columns (kMarginCells + k) * kCell and whose
// row middleRow is the ink's middle, for a fit whose pitch changes along the
// first strip (a bent one): the page distance along the line, as the fit puts
// the cells, is taken as the nearest a bent strip gives (least squares over
// the strip's columns). Nothing when the fit's line has no length or runs
// backwards (a degenerate fit): the straight strip is read then.
std::optional<StripMapping> FollowCurvedFit(const StripMapping& first, const LineFit& fit, int cells, double middleRow,
                                            int width) {
    const double roughCentre = fit.firstCell + cells * fit.pitch / 2;
    // The page point of the ink's middle at column a of the new strip.
    const auto inkMiddle = [&](double a, double& x, double& y) {
        const double column = fit.CellEdge((a - kMarginCells * kCell) / kCell, cells);
        const double row = fit.centerRow + fit.slope * (column - roughCentre);
        x = first.X(column, row);
        y = first.Y(column, row);
    };
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    inkMiddle(0, x0, y0);
    inkMiddle(width, x1, y1);
    const double length = std::hypot(x1 - x0, y1 - y0);
    if (!(length > 0)) return std::nullopt;  // a fit gone flat (or NaN): the straight strip serves
    const double dx = (x1 - x0) / length, dy = (y1 - y0) / length;
    // distance(t) = c0 + c1 t + c2 t^2 for t = a / width, by the normal equations.
    constexpr int kSamples = 24;  // points along the line for the fit: plenty for a parabola
    double m[3][4] = {};
    for (int i = 0; i <= kSamples; ++i) {
        const double t = static_cast<double>(i) / kSamples;
        double x = 0, y = 0;
        inkMiddle(t * width, x, y);
        const double distance = (x - x0) * dx + (y - y0) * dy;
        const double powers[3] = {1, t, t * t};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += powers[r] * powers[c];
            m[r][3] += powers[r] * distance;
        }
    }
    for (int pivot = 0; pivot < 3; ++pivot)
        for (int r = 0; r < 3; ++r)
            if (r != pivot) {
                const double factor = m[r][pivot] / m[pivot][pivot];
                for (int c = pivot; c < 4; ++c) m[r][c] -= factor * m[pivot][c];
            }
    const double c0 = m[0][3] / m[0][0], c1 = m[1][3] / m[1][1] / width, c2 = m[2][3] / m[2][2] / width / width;
    if (!(c1 > 0) || !std::isfinite(c0) || !std::isfinite(c2)) return std::nullopt;
    StripMapping exact;
    exact.alongX = c1 * dx;
    exact.alongY = c1 * dy;
    exact.bend = c2 / c1;
    exact.pivotRow = middleRow;
    // Rows as long as the columns where the strip starts, as foreshortened across
    // the line as the first strip is there.
    const double start = fit.CellEdge(-kMarginCells, cells);
    const double across =
        c1 * first.AcrossStretch(start) / first.Stretch(start) / std::hypot(first.acrossX, first.acrossY);
    exact.acrossX = first.acrossX * across;
    exact.acrossY = first.acrossY * across;
    exact.originX = x0 + c0 * dx - middleRow * exact.acrossX;
    exact.originY = y0 + c0 * dy - middleRow * exact.acrossY;
    return exact;
}

// The second strip of a line whose fit keeps the first strip's bend: column a
// maps to rough column fit.firstCell + (a - margin) * fit.pitch / kCell; rows
// follow the ink's middle across the line.
StripMapping FollowStraightFit(const StripMapping& first, const LineFit& fit, int cells, double middleRow) {
    const double scale = fit.pitch / kCell;
    const double roughCentre = fit.firstCell + cells * fit.pitch / 2;
    const double a0 = fit.firstCell - kMarginCells * kCell * scale;  // rough column of new column 0
    // rough (a, b) = (a0 + scale * a', b' + (fit.centerRow - middleRow) + fit.slope * (a0 + scale * a' - roughCentre))
    const double rowOffset = fit.centerRow - middleRow + fit.slope * (a0 - roughCentre);
    StripMapping exact;
    exact.originX = first.X(a0, rowOffset);
    exact.originY = first.Y(a0, rowOffset);
    // The first strip's directions where the new one starts (a bent strip's
    // columns and rows grow along it), and the bend that goes on from there.
    const double stretch = first.Stretch(a0), acrossStretch = first.AcrossStretch(a0);
    const double acrossX = first.acrossX * acrossStretch, acrossY = first.acrossY * acrossStretch;
    exact.alongX = scale * (first.alongX * stretch + fit.slope * acrossX);
    exact.alongY = scale * (first.alongY * stretch + fit.slope * acrossY);
    exact.acrossX = acrossX;
    exact.acrossY = acrossY;
    exact.bend = stretch > 0 ? first.bend * scale / stretch : 0;
    exact.pivotRow = middleRow;
    // Rows are rescaled as the columns were (square pixels where the first strip's are).
    const double rescale = std::hypot(exact.alongX, exact.alongY) / (stretch * std::hypot(first.alongX, first.alongY));
    exact.acrossX *= rescale;
    exact.acrossY *= rescale;
    // Rescaling rows moved the ink's middle; keep it on middleRow.
    exact.originX += middleRow * (acrossX - exact.acrossX);
    exact.originY += middleRow * (acrossY - exact.acrossY);
    return exact;
}

// Reads one line from its first strip: the fit finds the line's cells and
// middle; a second strip, corrected, puts every cell on a model cell. On a
// bent first strip the pitch may still change a little along the line.
LineReading ReadLine(const std::vector<PIX*>& pyramid, const RoughLine& rough, double firstCell, double pitch,
                     int cells, double middleRow, const CellClassifier& classifier) {
    const StripMapping& first = rough.mapping;
    const LineFit fit = FitLine(rough.strip, firstCell, pitch, cells, first.bend != 0);
    // The cells whose middles lie within the band's ink (and half a cell).
    int seenFrom = cells, seenTo = 0;
    for (int k = 0; k < cells; ++k) {
        const double middle = fit.CellEdge(k + 0.5, cells);
        if (middle >= rough.inkFrom - fit.pitch / 2 && middle <= rough.inkTo + fit.pitch / 2) {
            seenFrom = std::min(seenFrom, k);
            seenTo = k + 1;
        }
    }
    const int width = (cells + 2 * kMarginCells) * kCell;
    LineReading line;
    std::optional<StripMapping> curved;
    if (fit.curve != 0) curved = FollowCurvedFit(first, fit, cells, middleRow, width);
    line.mapping = curved ? *curved : FollowStraightFit(first, fit, cells, middleRow);
    const Strip fine = SampleStrip(pyramid, line.mapping, width, kStripHeight);
    line.matches = classifier.Match(fine, kMarginCells * kCell, kStripMargin + CellGeometry::kBaselineRow, cells);
    line.quality = fit.quality;
    line.seenFrom = seenFrom;
    line.seenTo = seenTo;
    for (const CellMatch& match : line.matches) line.meanCorrelation += static_cast<double>(match.best) / cells;
    return line;
}

// The number of cells: the count whose grid fits the ink of every line best.
int CountCells(const std::vector<RoughLine>& rough) {
    int cells = 0;
    double bestAgreement = -1e300;
    for (int count = kFewestCells; count <= kMostCells; ++count) {
        double agreement = 0, first = 0, pitch = 0;
        for (const RoughLine& line : rough)
            agreement +=
                CellGridAgreement(line.strip, line.inkFrom, line.inkTo, count, first, pitch, GridSearch::Rough);
        agreement /= static_cast<double>(rough.size());
        if (std::find(std::begin(kDocumentLengths), std::end(kDocumentLengths), count) != std::end(kDocumentLengths))
            agreement += kDocumentLengthPreference;
        if (agreement > bestAgreement) {
            bestAgreement = agreement;
            cells = count;
        }
    }
    return cells;
}

// What the lines read show, that a third line beside them must nearly match:
// the least ink, the least clear grid and the poorest match among them.
struct ReadLines {
    double weakestInk = 0, weakestAgreement = 0, weakest = 0;
};

// A two-line zone may be three lines of which the locator saw two: a band
// where a third line would be, one line's spacing from the two, read on
// their grid (the strips along the bands at `angle`, a strip column
// cellStep page pixels, bent by `gradient`), is added to `attempt` (and its
// match to `total`) when it reads nearly as well as they do.
void ProbeThirdLine(const std::vector<PIX*>& pyramid, const ZoneCandidate& candidate, double angle, double cellStep,
                    double middleRow, double gradient, int cells, const ReadLines& read,
                    const CellClassifier& classifier, Attempt& attempt, double& total) {
    const double firstCell = kMarginCells * kCell;
    const LineBand& upper = candidate.lines[0];
    const LineBand& lower = candidate.lines[1];
    const double dx = lower.centerX - upper.centerX, dy = lower.centerY - upper.centerY;
    const double thickness = (upper.thickness + lower.thickness) / 2;
    // One line's spacing across the lines; along them all lines start at the same cell.
    const double spacing = -dx * std::sin(angle) + dy * std::cos(angle);
    const double ax = -std::sin(angle) * spacing, ay = std::cos(angle) * spacing;
    struct Probe {
        LineBand band;
        std::size_t at;  // where it goes among the lines
    };
    std::vector<Probe> probes;
    if (spacing > kGapForMiddleLine * thickness)
        probes.push_back({Shifted(upper, ax / 2, ay / 2), 1});
    else {
        probes.push_back({Shifted(upper, -ax, -ay), 0});
        probes.push_back({Shifted(upper, 2 * ax, 2 * ay), 2});
    }
    for (const Probe& probe : probes) {
        const RoughLine line =
            SampleRough(pyramid, probe.band, angle, cellStep, middleRow, kLeadingInk * kCell, kStripHeight, gradient);
        if (InkBetween(line.strip, line.inkFrom, line.inkTo) < kProbeInk * read.weakestInk) continue;
        double first = 0, pitch = 0;
        if (CellGridAgreement(line.strip, line.inkFrom, line.inkTo, cells, first, pitch) <
            kProbeAgreement * read.weakestAgreement)
            continue;
        LineReading reading = ReadLine(pyramid, line, firstCell, kCell, cells, middleRow, classifier);
        if (reading.meanCorrelation < std::max(kMinimumLineCorrelation, read.weakest - kProbeCorrelationDrop)) continue;
        total += reading.meanCorrelation;
        attempt.lines.insert(attempt.lines.begin() + static_cast<std::ptrdiff_t>(probe.at), std::move(reading));
        break;
    }
}

}  // namespace

Attempt ReadCandidate(const std::vector<PIX*>& pyramid, const ZoneCandidate& candidate, double pixelsPerEm,
                      const CellClassifier& classifier, int cellsWanted, int cellsBefore) {
    Attempt attempt;
    double angle = 0, span = 0;
    for (const LineBand& band : candidate.lines) {
        angle += band.angle / static_cast<double>(candidate.lines.size());
        span += (band.end - band.start) / static_cast<double>(candidate.lines.size());
    }
    const double middleRow = kStripMargin + CellGeometry::kBaselineRow - kInkMiddleEm * pixelsPerEm;
    // The count is told from the columns' ink alone, which a strip of coarser
    // pixels shows as well, at a fraction of the cost; never coarser than the page.
    const double step = span / (kAssumedCells - 0.35) / kCell;  // page pixels per model pixel
    const double coarsening = std::clamp(1 / step, 1.0, kCountStripCoarsening);
    const int countHeight = static_cast<int>(std::ceil(kStripHeight / coarsening));
    std::vector<RoughLine> rough;
    for (const LineBand& band : candidate.lines)
        rough.push_back(SampleRough(pyramid, band, angle, step * coarsening, middleRow / coarsening, 0, countHeight));
    // A zone seen in perspective: the pitch changes along its lines, by the
    // same share on each (per page pixel); the strips then follow it.
    double gradient = 0;
    for (const RoughLine& line : rough) {
        const double pitch = (line.inkTo - line.inkFrom) / (kAssumedCells - 0.35);
        gradient += PitchGradient(line.strip, line.inkFrom, line.inkTo, pitch * kShortestPitch, pitch * kLongestPitch) /
                    (step * coarsening) / static_cast<double>(rough.size());
    }
    if (std::abs(gradient * span) < kLeastForeshortening) gradient = 0;
    if (gradient != 0) {
        rough.clear();
        for (const LineBand& band : candidate.lines)
            rough.push_back(
                SampleRough(pyramid, band, angle, step * coarsening, middleRow / coarsening, 0, countHeight, gradient));
    }

    int cells = CountCells(rough);
    // The first strips again at one model cell per cell, the band's ink starting
    // where a first glyph's does, so that the fit starts from the line's grid.
    const double cellStep = span / (cells - kTrailingPaper) / kCell;
    int cellsAfter = 0;
    if (cellsWanted > 0) {
        cellsAfter = std::max(0, cellsWanted - cells - cellsBefore);
        cells = cellsWanted;
    }
    rough.clear();
    for (const LineBand& band : candidate.lines)
        rough.push_back(SampleRough(pyramid, band, angle, cellStep, middleRow, kLeadingInk * kCell, kStripHeight,
                                    gradient, cellsBefore, cellsAfter));
    double weakestAgreement = 1e300, weakestInk = 1e300;
    for (const RoughLine& line : rough) {
        weakestInk = std::min(weakestInk, InkBetween(line.strip, line.inkFrom, line.inkTo));
        double first = 0, pitch = 0;
        weakestAgreement =
            std::min(weakestAgreement, CellGridAgreement(line.strip, line.inkFrom, line.inkTo, cells, first, pitch));
    }
    const double firstCell = kMarginCells * kCell;
    double total = 0, weakest = 1;
    for (std::size_t i = 0; i < rough.size(); ++i) {
        attempt.lines.push_back(ReadLine(pyramid, rough[i], firstCell, kCell, cells, middleRow, classifier));
        total += attempt.lines.back().meanCorrelation;
        weakest = std::min(weakest, attempt.lines.back().meanCorrelation);
    }
    const double mean = total / static_cast<double>(attempt.lines.size());
    if (weakest < kMinimumLineCorrelation || mean < kMinimumZoneCorrelation) return attempt;

    // A two-line zone may be three lines of which the locator saw two, when its
    // lines are not of a two-line document's length.
    if (candidate.lines.size() == 2 && cells != kCardLineCells && cells != kPassportLineCells)
        ProbeThirdLine(pyramid, candidate, angle, cellStep, middleRow, gradient, cells,
                       ReadLines{weakestInk, weakestAgreement, weakest}, classifier, attempt, total);
    // A zone's lines show their cells about equally clearly; a line whose
    // grid is far less clear than another's is other print beside the zone.
    double clearest = 0, leastClear = 1;
    for (const LineReading& line : attempt.lines) {
        clearest = std::max(clearest, line.quality);
        leastClear = std::min(leastClear, line.quality);
    }
    if (leastClear < clearest - kLineQualitySpread) return attempt;
    attempt.score =
        total / static_cast<double>(attempt.lines.size()) + (attempt.lines.size() == 3 ? kThreeLineBonus : 0.0);
    return attempt;
}

}  // namespace tescaro::reader
