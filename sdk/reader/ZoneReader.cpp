#include "sdk/reader/ZoneReader.h"

#include "sdk/reader/CellClassifier.h"
#include "sdk/reader/GlyphModels.h"
#include "sdk/reader/LineStrip.h"
#include "sdk/reader/PagePyramid.h"
#include "sdk/reader/ZoneLocator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace tescaro::reader {
namespace {

constexpr int kCell = CellGeometry::kCellWidth;
constexpr int kMarginCells = 2;  // strip columns left and right of the line, in cells
constexpr int kStripMargin = 6;  // strip rows above and below a model cell
constexpr int kStripHeight = CellGeometry::kCellHeight + 2 * kStripMargin;
// Where the middle of a line's ink sits in a model cell (the half-height
// crossings of OCR-B capitals, digits and fillers average about 0.37 em above
// the baseline).
constexpr double kInkMiddleEm = 0.37;
// OCR-B capitals are 0.70 em high.
constexpr double kCapitalHeightEm = 0.70;
// The first glyph's ink starts about 0.19 of a cell after the cell's edge, and
// a line's ink spans all its cells but about 0.3 of the last.
constexpr double kLeadingInk = 0.19;
constexpr double kTrailingPaper = 0.3;
// The line lengths the cell count is chosen from: every document's (30, 36,
// 44) and the lengths around them, so that a zone of another shape is still
// read as what it is.
constexpr int kFewestCells = 24;
constexpr int kMostCells = 50;
// The lengths documents have; a count among them is preferred to one that
// fits only a little better (noise and blur blur the last cell's edge).
constexpr int kDocumentLengths[] = {30, 36, 44};
// The lengths of a card's two lines and of a passport's.
constexpr int kCardLength = 36, kPassportLength = 44;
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
constexpr int kCandidatesTried = 6;
// Lines read a cell longer, to a document's length, may match the models this
// much worse on average and still be taken (the added cell may be a faint
// filler).
constexpr double kLengthenedDrop = 0.03;
// Lines read up to this many cells longer, to a document's length, are taken
// when the cells added match the models at least this well on average on the
// line where they match worst (read in glare or shadow, a zone's cells still
// match above 0.85; cells past a zone's end, on paper or other print, below 0.75).
constexpr int kMostCellsHidden = 20;
constexpr double kHiddenCellsCorrelation = 0.8;
// A candidate read this well is the zone; the others are not tried.
constexpr double kConvincingCorrelation = 0.8;
// A zone found leaning at least this much from the upright search's
// direction may be seen better by the neighbouring search, a sixth of a half
// turn on (the upright search reaches about 25 degrees).
constexpr double kLeanForNeighbour = 12.0 * std::numbers::pi / 180.0;
// Upside-down print matches the models up to about 0.8 on average; a reading
// under this is also tried from the other end.
constexpr double kSureCorrelation = 0.9;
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

// The share of a cell's scores kept for a cell read where the locator saw no
// ink, the rest spread evenly over the alphabet, so that no character is sure
// by its scores. (A layout that allows only digits there gives most of the
// spread back; such a cell is also marked as not seen, which keeps it in doubt
// whatever the check digits say.)
constexpr float kUnseenCellWeight = 0.25f;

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

// Reads a candidate's lines as cells of the count their ink shows, or, when
// `cellsWanted` is given, as that many cells, of the pitch of the count the
// ink shows, from where the ink starts, or from cellsBefore cells before it
// (thin fillers at a line's end may show no ink the locator sees; glare or
// shadow may hide a longer part of the lines).
Attempt ReadCandidate(const std::vector<PIX*>& pyramid, const ZoneCandidate& candidate, double pixelsPerEm,
                      const CellClassifier& classifier, int cellsWanted = 0, int cellsBefore = 0) {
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

    // The number of cells: the count whose grid fits the ink of every line best.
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
    if (candidate.lines.size() == 2 && cells != 36 && cells != 44) {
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
            const RoughLine line = SampleRough(pyramid, probe.band, angle, cellStep, middleRow, kLeadingInk * kCell,
                                               kStripHeight, gradient);
            if (InkBetween(line.strip, line.inkFrom, line.inkTo) < kProbeInk * weakestInk) continue;
            double first = 0, pitch = 0;
            if (CellGridAgreement(line.strip, line.inkFrom, line.inkTo, cells, first, pitch) <
                kProbeAgreement * weakestAgreement)
                continue;
            LineReading reading = ReadLine(pyramid, line, firstCell, kCell, cells, middleRow, classifier);
            if (reading.meanCorrelation < std::max(kMinimumLineCorrelation, weakest - kProbeCorrelationDrop)) continue;
            total += reading.meanCorrelation;
            attempt.lines.insert(attempt.lines.begin() + static_cast<std::ptrdiff_t>(probe.at), std::move(reading));
            break;
        }
    }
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

// Whether an attempt read a zone of the shape some document has: two lines
// of 36 or 44 cells, or three of 30.
bool OfDocumentShape(const Attempt& attempt) {
    if (attempt.score < 0 || attempt.lines.empty()) return false;
    const std::size_t cells = attempt.lines.front().matches.size();
    return attempt.lines.size() == 2 ? cells == 36 || cells == 44 : attempt.lines.size() == 3 && cells == 30;
}

// Whether a line of the zone reads two fillers side by side. Every zone
// has them (between a holder's surname and given names, at the least), and
// the lines of ordinary print, which at times read as a zone of no
// document's shape, hardly ever do.
bool HoldsFillerPair(const std::vector<std::vector<CellScores>>& lines) {
    for (const std::vector<CellScores>& line : lines)
        for (std::size_t cell = 1; cell < line.size(); ++cell)
            if (line[cell - 1].Best() == '<' && line[cell].Best() == '<') return true;
    return false;
}

// The mean best correlation of cells [from, to) on the line where it is lowest.
double WeakestMatch(const Attempt& attempt, int from, int to) {
    double weakest = 1;
    for (const LineReading& line : attempt.lines) {
        double sum = 0;
        int count = 0;
        for (int k = std::max(0, from); k < to && k < static_cast<int>(line.matches.size()); ++k) {
            sum += static_cast<double>(line.matches[static_cast<std::size_t>(k)].best);
            ++count;
        }
        if (count > 0) weakest = std::min(weakest, sum / count);
    }
    return weakest;
}

// Whether a line of the attempt ends in two fillers.
bool EndsInFillers(const Attempt& attempt) {
    for (const LineReading& line : attempt.lines) {
        const std::size_t cells = line.matches.size();
        if (cells >= 2 && CellClassifier::Calibrate(line.matches[cells - 1]).Best() == '<' &&
            CellClassifier::Calibrate(line.matches[cells - 2]).Best() == '<')
            return true;
    }
    return false;
}

// The page point of the middle of a line's cell k.
void CellMiddle(const LineReading& line, double k, double& x, double& y) {
    const double a = kMarginCells * kCell + (k + 0.5) * kCell;
    x = line.mapping.X(a, line.mapping.pivotRow);
    y = line.mapping.Y(a, line.mapping.pivotRow);
}

// Whether the lines of `shorter` are part of those of `longer`, all from
// the same cell on: their first and last cells lie within a third of a cell
// of `longer`'s cells there.
bool PartOf(const Attempt& shorter, const Attempt& longer) {
    if (shorter.lines.size() != longer.lines.size() || shorter.lines.empty()) return false;
    const int fewer = static_cast<int>(shorter.lines.front().matches.size());
    const int more = static_cast<int>(longer.lines.front().matches.size());
    if (fewer >= more) return false;
    for (const int offset : {0, more - fewer}) {
        bool along = true;
        for (std::size_t i = 0; i < shorter.lines.size() && along; ++i)
            for (const int k : {0, fewer - 1}) {
                double x = 0, y = 0, u = 0, v = 0;
                CellMiddle(shorter.lines[i], k, x, y);
                CellMiddle(longer.lines[i], k + offset, u, v);
                const LineReading& line = longer.lines[i];
                const double pitch = kCell * std::hypot(line.mapping.alongX, line.mapping.alongY) *
                                     line.mapping.Stretch(kMarginCells * kCell + (k + offset + 0.5) * kCell);
                if (std::hypot(u - x, v - y) > pitch / 3) {
                    along = false;
                    break;
                }
            }
        if (along) return true;
    }
    return false;
}

// Whether `attempt` is a better reading than `than`: of a document's shape
// where `than` is not, else the longer of two along the same lines when the
// shorter's print goes on past its ends, else read better.
bool Better(const Attempt& attempt, const Attempt& than) {
    const bool shaped = OfDocumentShape(attempt);
    if (shaped != OfDocumentShape(than)) return shaped;
    if (shaped && than.mayGoOn && PartOf(than, attempt)) return true;
    if (shaped && attempt.mayGoOn && PartOf(attempt, than)) return false;
    return attempt.score > than.score;
}

// Whether the lines of a reading of a card's length (2 x 36) go on past an
// end, by as many cells as a passport's are longer, with print that matches
// the models about as well as a zone's (cells past a card's end, on paper or
// on other print, match poorly).
bool GoesOn(const std::vector<PIX*>& pyramid, const Attempt& attempt, const CellClassifier& classifier);

// The same lines read from the other end: the page upside down.
ZoneCandidate Reversed(const ZoneCandidate& candidate) {
    ZoneCandidate reversed;
    for (auto line = candidate.lines.rbegin(); line != candidate.lines.rend(); ++line)
        reversed.lines.push_back(Reversed(*line));
    reversed.score = candidate.score;
    return reversed;
}

// The best reading of the zones whose lines lie within a few tens of degrees of
// `turn`, read either way along them.
Attempt Search(const std::vector<PIX*>& pyramid, double turn, double pixelsPerEm, const CellClassifier& classifier) {
    Attempt best;
    // Print of the usual contrast first; faint print is looked for only when
    // that finds no zone of a document's shape, so that a page of good print
    // (or one turned away from `turn`, whose lines neither finds) pays little
    // or nothing for it. A glare band or faded ink can hide part of every
    // line, and what is left reads well as a zone of no document's shape: a
    // zone of a document's shape is preferred to it. Faint print, and print
    // under a glare, count only in a document's shape: at those contrasts the
    // lines of ordinary print on a page without a zone read as one of no
    // document's shape.
    const auto done = [&](double enough) { return best.score >= enough && OfDocumentShape(best) && !best.mayGoOn; };
    // Candidates read well but short of a document's length, for when no
    // zone of a document's shape is found.
    struct Partial {
        ZoneCandidate way;
        std::size_t seen;
        double score;
    };
    std::vector<Partial> partial;
    ZoneCandidate bestWay;  // the lines `best` was read on, the way it was read
    LocatorCache levels;  // the faint pass looks at the levels the usual one made
    // Print under a glare is looked for also when what was found reads as
    // poorly as ordinary print does: a glare can hide the zone from both other
    // passes, and a block of ordinary print then reads as a zone of a
    // document's shape, at about 0.6.
    constexpr double kOrdinaryPrintCorrelation = 0.7;
    for (const StrokeContrast contrast : {StrokeContrast::Usual, StrokeContrast::Faint, StrokeContrast::Glare}) {
        if (OfDocumentShape(best) && !best.mayGoOn &&
            (contrast != StrokeContrast::Glare || best.score >= kOrdinaryPrintCorrelation))
            continue;
        for (const ZoneCandidate& candidate :
             LocateZoneCandidates(pyramid, kCandidatesTried, turn, contrast, &levels)) {
            for (const ZoneCandidate& way : {candidate, Reversed(candidate)}) {
                Attempt attempt = ReadCandidate(pyramid, way, pixelsPerEm, classifier);
                // Lines a cell short of (or past) a document's length, one of
                // which ends in fillers: the last filler may be too faint for
                // the locator. Read as the document's length, they are taken
                // when they read as well. (Lines that end in other print are
                // more likely cut short by glare or shadow, and the rest of
                // the zone is looked for further on.)
                const std::size_t seen = attempt.lines.empty() ? 0 : attempt.lines.front().matches.size();
                if (seen > 0 && !OfDocumentShape(attempt) && EndsInFillers(attempt))
                    for (const int length : kDocumentLengths) {
                        if (std::abs(length - static_cast<int>(seen)) != 1) continue;
                        Attempt lengthened = ReadCandidate(pyramid, way, pixelsPerEm, classifier, length);
                        if (OfDocumentShape(lengthened) && lengthened.score >= attempt.score - kLengthenedDrop) {
                            attempt = std::move(lengthened);
                            break;
                        }
                    }
                if (contrast == StrokeContrast::Usual && seen > 0 && attempt.score >= 0 && !OfDocumentShape(attempt))
                    partial.push_back({way, seen, attempt.score});
                if (contrast != StrokeContrast::Usual && !OfDocumentShape(attempt)) continue;
                if (!Better(attempt, best)) continue;
                attempt.mayGoOn = GoesOn(pyramid, attempt, classifier);
                if (attempt.mayGoOn && !Better(attempt, best)) continue;
                best = std::move(attempt);
                bestWay = way;
                if (done(kSureCorrelation)) return best;
            }
            if (done(kConvincingCorrelation)) return best;
        }
    }
    if (OfDocumentShape(best) && !best.mayGoOn) return best;
    // Lines well read but several cells short of a document's length, when
    // nothing better is found: glare or shadow hid the rest of the zone from
    // the locator, at either end. Read as the document's length, either way,
    // the longest whose added cells match the models about as well as a
    // zone's is taken (cells past a zone's end, on paper or other print,
    // match poorly); the cells the locator did not see stay in doubt. The
    // same holds for lines read as a card's that go on past an end with such
    // print: only a passport's length is then looked for, first from the
    // lines read short, then from the card's.
    const int shorter = OfDocumentShape(best) ? static_cast<int>(best.lines.front().matches.size()) : 0;
    std::stable_sort(partial.begin(), partial.end(),
                     [](const Partial& a, const Partial& b) { return a.score > b.score; });
    for (const Partial& part : partial) {
        Attempt longest;
        int longestLength = 0;
        double longestAdded = 0;
        for (const int length : kDocumentLengths) {
            const int missing = length - static_cast<int>(part.seen);
            if (missing < 2 || missing > kMostCellsHidden || (part.way.lines.size() == 3) != (length == 30) ||
                length <= shorter)
                continue;
            for (const int before : {0, missing}) {
                Attempt longer = ReadCandidate(pyramid, part.way, pixelsPerEm, classifier, length, before);
                if (!OfDocumentShape(longer)) continue;
                const double added =
                    WeakestMatch(longer, before == 0 ? static_cast<int>(part.seen) : 0, before == 0 ? length : missing);
                if (added < kHiddenCellsCorrelation) continue;
                if (length > longestLength || (length == longestLength && added > longestAdded)) {
                    longest = std::move(longer);
                    longestLength = length;
                    longestAdded = added;
                }
            }
        }
        if (longestLength > 0) {
            longest.unseenInDoubt = true;
            return longest;
        }
    }
    if (best.mayGoOn) {
        constexpr int kCard = kCardLength, kPassport = kPassportLength, kMore = kPassport - kCard;
        Attempt longest;
        double longestAdded = kHiddenCellsCorrelation;
        for (const int before : {0, kMore}) {
            Attempt longer = ReadCandidate(pyramid, bestWay, pixelsPerEm, classifier, kPassport, before);
            if (!OfDocumentShape(longer) || longer.lines.front().matches.size() != kPassport) continue;
            const double added = WeakestMatch(longer, before == 0 ? kCard : 0, before == 0 ? kPassport : kMore);
            if (added >= longestAdded) {
                longest = std::move(longer);
                longestAdded = added;
            }
        }
        if (longest.score >= 0) {
            longest.unseenInDoubt = true;
            return longest;
        }
    }
    return best;
}

// The mapping whose column a is `mapping`'s column a + columns (the strip
// begun that many columns further along), bent as it is; false where the
// mapping's bend reverses before it gets there.
bool ShiftedBy(const StripMapping& mapping, double columns, StripMapping& shifted) {
    const double growth = mapping.Stretch(columns);
    if (growth <= 0) return false;
    const double along = columns + mapping.bend * columns * columns;
    const double across = std::sqrt(growth);
    shifted = mapping;
    shifted.alongX = mapping.alongX * growth;
    shifted.alongY = mapping.alongY * growth;
    shifted.acrossX = mapping.acrossX * across;
    shifted.acrossY = mapping.acrossY * across;
    shifted.bend = mapping.bend / growth;
    shifted.originX = mapping.originX + along * mapping.alongX + mapping.pivotRow * (mapping.acrossX - shifted.acrossX);
    shifted.originY = mapping.originY + along * mapping.alongY + mapping.pivotRow * (mapping.acrossY - shifted.acrossY);
    return true;
}

// The cells next to a card line's end matched first, and how much worse than
// all cells past it they may match (cells past a card's end, on paper, match
// at most about 0.45).
constexpr int kFirstCellsPast = 3;
constexpr double kFirstCellsSlack = 0.15;

bool GoesOn(const std::vector<PIX*>& pyramid, const Attempt& attempt, const CellClassifier& classifier) {
    constexpr int kCard = kCardLength, kMore = kPassportLength - kCardLength;
    if (attempt.lines.size() != 2 || attempt.lines.front().matches.size() != kCard) return false;
    // The cells a passport's lines would have past each end, on the grid of
    // the lines read: those after the last cell, then those before the first.
    // The first line's few cells next to the end are looked at first: past a
    // card's end they match far too poorly for the rest to be worth matching.
    for (const int from : {kCard, -kMore}) {
        {
            const int next = from > 0 ? from : -kFirstCellsPast;
            StripMapping past;
            if (!ShiftedBy(attempt.lines.front().mapping, next * kCell, past)) continue;
            const Strip strip = SampleStrip(pyramid, past, (kFirstCellsPast + 2 * kMarginCells) * kCell, kStripHeight);
            double sum = 0;
            for (const CellMatch& match : classifier.Match(strip, kMarginCells * kCell,
                                                           kStripMargin + CellGeometry::kBaselineRow, kFirstCellsPast))
                sum += static_cast<double>(match.best) / kFirstCellsPast;
            if (sum < kHiddenCellsCorrelation - kFirstCellsSlack) continue;
        }
        double weakest = 1;
        for (std::size_t i = 0; i < attempt.lines.size() && weakest >= kHiddenCellsCorrelation; ++i) {
            StripMapping past;
            if (!ShiftedBy(attempt.lines[i].mapping, from * kCell, past)) {
                weakest = 0;
                break;
            }
            const Strip strip = SampleStrip(pyramid, past, (kMore + 2 * kMarginCells) * kCell, kStripHeight);
            double sum = 0;
            for (const CellMatch& match :
                 classifier.Match(strip, kMarginCells * kCell, kStripMargin + CellGeometry::kBaselineRow, kMore))
                sum += static_cast<double>(match.best) / kMore;
            weakest = std::min(weakest, sum);
        }
        if (weakest >= kHiddenCellsCorrelation) return true;
    }
    return false;
}

// The direction of an attempt's lines, as the angle of a line (either way
// along it) in (-pi/2, pi/2].
double Lean(const Attempt& attempt) {
    double x = 0, y = 0;
    for (const LineReading& line : attempt.lines) {
        x += line.mapping.alongX;
        y += line.mapping.alongY;
    }
    double angle = std::atan2(y, x);
    if (angle > std::numbers::pi / 2) angle -= std::numbers::pi;
    if (angle <= -std::numbers::pi / 2) angle += std::numbers::pi;
    return angle;
}

void DescribeGeometry(const Attempt& attempt, double pixelsPerEm, ZoneReading& reading) {
    double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
    for (const LineReading& line : attempt.lines) {
        const double left = kMarginCells * kCell, right = left + static_cast<double>(line.matches.size()) * kCell;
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
    // The lines' mean direction, as a sum of unit vectors (angles near half a
    // turn would average to nonsense).
    double x = 0, y = 0, step = 0;
    const auto lines = static_cast<double>(attempt.lines.size());
    for (const LineReading& line : attempt.lines) {
        const double length = std::hypot(line.mapping.alongX, line.mapping.alongY);
        x += line.mapping.alongX / length;
        y += line.mapping.alongY / length;
        step += length / lines;
    }
    reading.skewDegrees = std::atan2(y, x) * 180.0 / std::numbers::pi;
    if (reading.skewDegrees <= -180) reading.skewDegrees += 360;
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
        const double pixelsPerEm = models_->PixelsPerEm();
        // Upright pages (and upside-down ones) are read at the first search; the
        // other directions are looked at only when it finds no zone, or a poor one.
        // A zone it found, however poorly read, is where the zone is: only the
        // neighbouring search on the side it leans to may see its lines better,
        // and only when it leans far enough to be at the edge of this one's reach.
        Attempt best = Search(pyramid, 0, pixelsPerEm, classifier);
        constexpr double kSixth = std::numbers::pi / 6;
        std::vector<double> turns{3 * kSixth, kSixth, -kSixth, 2 * kSixth, -2 * kSixth};
        if (best.score >= 0) {
            const double lean = Lean(best);
            turns.clear();
            if (std::abs(lean) >= kLeanForNeighbour) turns.push_back(lean > 0 ? kSixth : -kSixth);
        }
        // Turning the page costs more than looking at its strokes turned: a
        // direction in which they show nothing like a zone's lines is not
        // searched, when every direction is looked at.
        const bool checked = best.score < 0;
        TurnCheck check(pyramid);
        for (double turn : turns) {
            if (best.score >= kConvincingCorrelation && OfDocumentShape(best)) break;
            if (checked && !check.MayHoldLines(turn)) continue;
            Attempt attempt = Search(pyramid, turn, pixelsPerEm, classifier);
            if (Better(attempt, best)) best = std::move(attempt);
        }
        if (best.score < 0) return reading;

        for (const LineReading& line : best.lines) {
            std::vector<CellScores> cells;
            for (const CellMatch& match : line.matches) {
                CellScores scores = CellClassifier::Calibrate(match);
                const int k = static_cast<int>(cells.size());
                if (best.unseenInDoubt && (k < line.seenFrom || k >= line.seenTo)) {
                    for (float& score : scores.score)
                        score = kUnseenCellWeight * score + (1 - kUnseenCellWeight) / kZoneAlphabetSize;
                    scores.seen = false;
                }
                cells.push_back(scores);
            }
            reading.cells.push_back(std::move(cells));
        }
        if (!OfDocumentShape(best) && !HoldsFillerPair(reading.cells)) return ZoneReading{};
        reading.found = true;
        DescribeGeometry(best, models_->PixelsPerEm(), reading);
    } catch (const std::bad_alloc&) {
        return ZoneReading{};  // a page too large for the memory left reads as no zone
    }
    return reading;
}

}  // namespace tescaro::reader
