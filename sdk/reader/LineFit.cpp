#include "sdk/reader/LineStrip.h"

#include "sdk/reader/GlyphModels.h"

#include <algorithm>
#include <cmath>

// The fitting half of LineStrip.h: where a line's cells lie in a strip.
namespace tescaro::reader {
namespace {

// Sum of a strip's column ink over [from, to) with linear interpolation at the
// ends, from the sums SampleStrip kept or, when there are none, its own.
struct Prefix {
    std::vector<double> own;
    const std::vector<double>& sums;
    explicit Prefix(const Strip& strip)
        : own(strip.columnInkSums.size() == static_cast<std::size_t>(strip.width) + 1 ? std::vector<double>()
                                                                                      : ColumnInkSums(strip)),
          sums(own.empty() ? strip.columnInkSums : own) {}
    Prefix(const Prefix&) = delete;
    Prefix& operator=(const Prefix&) = delete;
    double Cumulative(double x) const {
        const double limit = static_cast<double>(sums.size() - 1);
        x = std::clamp(x, 0.0, limit);
        const auto whole = static_cast<std::size_t>(x);
        if (whole >= sums.size() - 1) return sums.back();
        const double part = x - static_cast<double>(whole);
        return sums[whole] + part * (sums[whole + 1] - sums[whole]);
    }
    double Between(double from, double to) const { return Cumulative(to) - Cumulative(from); }
};

// Middle of the ink rows over columns [from, to): halfway between the outermost
// rows whose ink reaches half the peak row's, looked for within half a cell
// height (and a little) of the strip's middle so the other zone line stays out.
// Capitals have little ink between their bars, so the crossings are not walked
// from the peak.
double InkMiddle(const Strip& strip, int from, int to) {
    std::vector<double> rows(static_cast<std::size_t>(strip.height), 0.0);
    for (int y = 0; y < strip.height; ++y)
        for (int x = std::max(from, 0); x < std::min(to, strip.width); ++x)
            rows[static_cast<std::size_t>(y)] += static_cast<double>(strip.At(x, y));
    const int reach = CellGeometry::kCellHeight / 2 + 3;
    int low = std::max(0, strip.height / 2 - reach), high = std::min(strip.height - 1, strip.height / 2 + reach);
    double peak = 0;
    for (int y = low; y <= high; ++y) peak = std::max(peak, rows[static_cast<std::size_t>(y)]);
    if (peak <= 0) return strip.height / 2.0;
    // Other print just above or below the line (a line of ordinary text set
    // close to the zone, a row of microtext) is left out where paper parts
    // it from the line: walking out from the strip's middle, the line's rows
    // end before the first two rows running that hold next to no ink (under
    // a fifth of the peak row's: the fine lines of security print behind a
    // zone leave its paper about a tenth).
    constexpr double kPaperShare = 0.2;
    const int middle = strip.height / 2;
    if (rows[static_cast<std::size_t>(middle)] >= kPaperShare * peak) {
        const auto lastInkRow = [&](int step, int limit) {
            int last = middle, paper = 0;
            for (int y = middle + step; y != limit + step && paper < 2; y += step) {
                if (rows[static_cast<std::size_t>(y)] < kPaperShare * peak)
                    ++paper;
                else {
                    paper = 0;
                    last = y;
                }
            }
            return last;
        };
        low = lastInkRow(-1, low);
        high = lastInkRow(1, high);
        peak = 0;
        for (int y = low; y <= high; ++y) peak = std::max(peak, rows[static_cast<std::size_t>(y)]);
    }
    // The outermost crossings of `level`, sub-pixel between the outermost
    // rows above it and their outer neighbours.
    const auto edges = [&](double level, double& topEdge, double& bottomEdge) {
        int top = low, bottom = high;
        while (top < high && rows[static_cast<std::size_t>(top)] < level) ++top;
        while (bottom > low && rows[static_cast<std::size_t>(bottom)] < level) --bottom;
        const auto crossing = [&](int inside, int outside) {
            const double a = rows[static_cast<std::size_t>(inside)];
            const double b = outside >= 0 && outside < strip.height ? rows[static_cast<std::size_t>(outside)] : 0.0;
            return a == b ? 0.0 : (a - level) / (a - b);
        };
        topEdge = top - crossing(top, top - 1);
        bottomEdge = bottom + crossing(bottom, bottom + 1);
    };
    double topEdge = 0, bottomEdge = 0;
    edges(peak / 2, topEdge, bottomEdge);
    // One row far darker than the rest (the top bars of a run of 7s over a
    // stretch of hairline fillers) leaves only itself above half: the ink is
    // then told by a lower level.
    constexpr double kShortestInk = 0.4 * CellGeometry::kCellHeight;
    if (bottomEdge - topEdge < kShortestInk) edges(peak / 4, topEdge, bottomEdge);
    return (topEdge + bottomEdge) / 2;
}

}  // namespace

double InkBetween(const Strip& strip, double from, double to) { return Prefix(strip).Between(from, to); }

namespace {

// The score of cells of the given pitch laid over [from, to) at their best
// phase: ink in the cores against ink at the edges, as CellGridAgreement's.
double LocalGridScore(const Prefix& ink, double from, double to, double pitch) {
    const int cells = static_cast<int>((to - from) / pitch);
    if (cells < 3) return -1;
    double best = -1e300;
    for (double first = from - pitch; first < from; first += pitch / 12) {
        double core = 0, gap = 0;
        for (int k = 0; k < cells; ++k) {
            const double left = first + k * pitch;
            core += ink.Between(left + 0.25 * pitch, left + 0.75 * pitch);
            gap += ink.Between(left - 0.1 * pitch, left + 0.1 * pitch);
        }
        const double total = ink.Between(first, first + cells * pitch);
        if (total > 0) best = std::max(best, (core - 2.5 * gap) / total);
    }
    return best;
}

// The pitch over [from, to) whose cells fit the ink best, between shortest and
// longest, with its score; pitch 0 when nothing fits.
struct LocalPitch {
    double pitch = 0, score = -1;
};

LocalPitch FindLocalPitch(const Prefix& ink, double from, double to, double shortest, double longest) {
    constexpr double kRatio = 1.02;
    std::vector<double> pitches, scores;
    for (double pitch = shortest; pitch <= longest; pitch *= kRatio) {
        pitches.push_back(pitch);
        scores.push_back(LocalGridScore(ink, from, to, pitch));
    }
    LocalPitch found;
    if (pitches.size() < 3) return found;
    const auto best = static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    found.score = scores[best];
    found.pitch = pitches[best];
    // A parabola through the best and its neighbours, on the logarithm of the pitch.
    if (best > 0 && best + 1 < scores.size()) {
        const double left = scores[best - 1], middle = scores[best], right = scores[best + 1];
        const double curvature = left - 2 * middle + right;
        if (curvature < 0) found.pitch *= std::pow(kRatio, std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5));
    }
    return found;
}

}  // namespace

double PitchGradient(const Strip& strip, double inkFrom, double inkTo, double shortestPitch, double longestPitch) {
    // Each third must fit its cells clearly for the two pitches to mean anything.
    constexpr double kClearFit = 0.3;
    const Prefix ink(strip);
    const double third = (inkTo - inkFrom) / 3;
    if (third < 3 * longestPitch) return 0;
    const LocalPitch left = FindLocalPitch(ink, inkFrom, inkFrom + third, shortestPitch, longestPitch);
    const LocalPitch right = FindLocalPitch(ink, inkTo - third, inkTo, shortestPitch, longestPitch);
    if (left.score < kClearFit || right.score < kClearFit || left.pitch <= 0 || right.pitch <= 0) return 0;
    // Pitches more than a third apart are a misfit (a multiple), not perspective.
    if (std::max(left.pitch, right.pitch) > 1.35 * std::min(left.pitch, right.pitch)) return 0;
    return 2 * (right.pitch - left.pitch) / (right.pitch + left.pitch) / (2 * third);
}

double CellGridAgreement(const Strip& strip, double inkFrom, double inkTo, int cells, double& firstCell, double& pitch,
                         GridSearch search) {
    const Prefix ink(strip);
    const double total = ink.Between(inkFrom, inkTo);
    if (cells < 2 || total <= 0 || inkTo <= inkFrom) return -1;
    // The ink of a line starts about a fifth of a cell into its first cell and
    // ends about a sixth before the end of its last one.
    const double guess = (inkTo - inkFrom) / (cells - 0.35);
    double best = -1e300;
    const bool fine = search == GridSearch::Fine;
    const double pitchReach = 0.015, pitchStep = fine ? 0.005 : 0.015;
    for (double p = guess * (1 - pitchReach); p <= guess * (1 + pitchReach + 1e-4); p += guess * pitchStep)
        for (double first = inkFrom - 0.45 * p; first <= inkFrom; first += fine ? std::max(0.5, p / 40) : p / 24) {
            double core = 0, gap = 0;
            for (int k = 0; k < cells; ++k) {
                const double left = first + k * p;
                core += ink.Between(left + 0.25 * p, left + 0.75 * p);
                gap += ink.Between(left - 0.1 * p, left + 0.1 * p);
            }
            gap += ink.Between(first + cells * p - 0.1 * p, first + cells * p + 0.1 * p);
            // Cores cover half the line and edges a fifth, whatever the count.
            const double score = (core - 2.5 * gap) / total;
            if (score > best) {
                best = score;
                firstCell = first;
                pitch = p;
            }
        }
    return best;
}

namespace {

// OCR-B glyphs fill about 0.16 to 0.85 of their cell; the gap between two
// glyphs straddles the cell boundary. A grid of a line's cells is scored by
// ink in the cores minus ink in the gaps.
struct CellGrid {
    const Prefix& ink;
    int cells;

    double Score(double first, double pitch, double curve, double* coreInk = nullptr, double* gapInk = nullptr) const {
        double core = 0, gap = 0;
        for (int k = 0; k < cells; ++k) {
            const double left = first + k * pitch + curve * k * (k - cells);
            const double width = pitch + curve * (2 * k + 1 - cells);
            core += ink.Between(left + 0.25 * width, left + 0.75 * width);
            gap += ink.Between(left - 0.1 * width, left + 0.1 * width);
        }
        gap += ink.Between(first + cells * pitch - 0.1 * pitch, first + cells * pitch + 0.1 * pitch);
        if (coreInk) *coreInk = core;
        if (gapInk) *gapInk = gap;
        return core - 2.5 * gap;
    }
};

// The grid search over pitches and first-cell edges, in passes. The first
// covers the whole range: the expected pitch within kPitchReach of itself,
// in steps of kPitchStep of it, and the first cell's edge within kFirstReach
// of a cell of where it was expected, in steps of kFirstStep strip columns.
constexpr double kPitchReach = 0.05, kPitchStep = 0.005;
constexpr double kFirstReach = 0.55, kFirstStep = 0.5;

// Each further pass looks around the best of the pass before: pitches within
// pitchReach of it, in steps of pitchStep (both shares of the expected
// pitch), and edges within firstReach strip columns, in steps of firstStep.
struct GridPass {
    double pitchReach, pitchStep, firstReach, firstStep;
};
// Around the first pass's best: a step of it either way, in quarter steps;
// half a column either way, in eighths.
constexpr GridPass kFinePass{kPitchStep, kPitchStep / 4, 0.5, 0.125};
// Each bend tried, around the even grid's best: a first pass's step either
// way, in half steps; a column either way, in quarters.
constexpr GridPass kBentPass{kPitchStep, kPitchStep / 2, 1, 0.25};
// Around the best bend: half a first pass's step either way, in quarter
// steps; a quarter column either way, in eighths.
constexpr GridPass kFineBentPass{kPitchStep / 2, kPitchStep / 4, 0.25, 0.125};

// The best grid the passes have seen so far, kept in `fit`.
struct GridSearchState {
    const CellGrid& grid;
    double expectedPitch;
    LineFit& fit;
    double best = -1e300;

    void Search(double pitchFrom, double pitchTo, double pitchStep, double firstFrom, double firstTo, double firstStep,
                double curve) {
        for (double pitch = pitchFrom; pitch <= pitchTo; pitch += pitchStep)
            for (double first = firstFrom; first <= firstTo; first += firstStep) {
                const double score = grid.Score(first, pitch, curve);
                if (score > best) {
                    best = score;
                    fit.pitch = pitch;
                    fit.firstCell = first;
                    fit.curve = curve;
                }
            }
    }
    void Around(const GridPass& pass, double pitch, double first, double curve) {
        Search(pitch - expectedPitch * pass.pitchReach, pitch + expectedPitch * pass.pitchReach,
               expectedPitch * pass.pitchStep, first - pass.firstReach, first + pass.firstReach, pass.firstStep, curve);
    }
};

// Lets a line whose cells the even grid in `fit` already shows clearly bend
// its grid, when a bend fits clearly better (print that is no zone line
// would fit a bent grid better too).
void TryBend(GridSearchState& search, int cells) {
    constexpr double kClearForCurve = 0.7;
    LineFit& fit = search.fit;
    double straightCore = 0, straightGap = 0;
    search.grid.Score(fit.firstCell, fit.pitch, 0, &straightCore, &straightGap);
    if (!(straightCore > 0 && 1.0 - 2.0 * straightGap / straightCore >= kClearForCurve)) return;
    // The middle cells moved by up to a third of a cell against the ends,
    // with the ends refitted for each.
    constexpr int kCurveSteps = 16;
    constexpr double kFarthestMove = 1.0 / 3;
    const double expectedPitch = search.expectedPitch;
    const double straightPitch = fit.pitch, straightFirst = fit.firstCell;
    const double unit = kFarthestMove * expectedPitch / kCurveSteps * 4 / (static_cast<double>(cells) * cells);
    for (int step = -kCurveSteps; step <= kCurveSteps; ++step)
        if (step != 0) search.Around(kBentPass, straightPitch, straightFirst, step * unit);
    search.Around(kFineBentPass, fit.pitch, fit.firstCell, fit.curve);
    // A bend that fits hardly better is noise (it moves the cells by a
    // fraction of a pixel); a line that needs one gains several hundredths.
    constexpr double kLeastCurveGain = 0.02;
    const double straight = straightCore - 2.5 * straightGap;
    if (search.best - straight <
        kLeastCurveGain * search.grid.ink.Between(straightFirst, straightFirst + cells * straightPitch)) {
        fit.pitch = straightPitch;
        fit.firstCell = straightFirst;
        fit.curve = 0;
    }
}

// The grid may sit a whole cell off: the line's cells are the neighbours
// that hold the most ink, with paper beyond them. The cell just beyond
// either end counts against a placement: an edge of a panel or a mark
// beside the zone, which the normalized strip shows as some ink, must
// not pull the grid off the line's own last cells (thin fillers hold
// little ink). Another placement must also gain a quarter of an average
// cell's ink over the fit's own (a glyph the band missed gains about two
// cells' worth: its own ink, and its cell's no longer counting against).
// The whole cells the fit's grid is moved by.
int WholeCellShift(const Prefix& ink, const LineFit& fit, int cells) {
    const auto placementInk = [&](int shift) {
        const double from = fit.firstCell + shift * fit.pitch, to = from + cells * fit.pitch;
        return ink.Between(from, to) - ink.Between(from - fit.pitch, from) - ink.Between(to, to + fit.pitch);
    };
    const double margin = 0.25 * ink.Between(fit.firstCell, fit.firstCell + cells * fit.pitch) / cells;
    int bestShift = 0;
    double bestInk = placementInk(0) + margin;
    for (const int shift : {-1, 1, -2, 2}) {
        const double held = placementInk(shift);
        if (held > bestInk) {
            bestInk = held;
            bestShift = shift;
        }
    }
    return bestShift;
}

// The ink's middle in four stretches of the line, and a straight line
// through them: the fit's centerRow and slope.
void FitInkMiddle(const Strip& strip, LineFit& fit, int cells) {
    constexpr int kStretches = 4;
    const double stretch = cells * fit.pitch / kStretches;
    const double stretchCells = static_cast<double>(cells) / kStretches;
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (int i = 0; i < kStretches; ++i) {
        double from = fit.firstCell + i * stretch, to = from + stretch;
        if (fit.curve != 0) {
            from = fit.CellEdge(i * stretchCells, cells);
            to = fit.CellEdge((i + 1) * stretchCells, cells);
        }
        const double x = fit.curve != 0 ? (from + to) / 2 : from + stretch / 2;
        const double y = InkMiddle(strip, static_cast<int>(from), static_cast<int>(to));
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
    }
    const double spread = sumXX - sumX * sumX / kStretches;
    fit.slope = spread > 0 ? (sumXY - sumX * sumY / kStretches) / spread : 0.0;
    fit.centerRow = sumY / kStretches + fit.slope * (fit.firstCell + cells * fit.pitch / 2 - sumX / kStretches);
}

}  // namespace

LineFit FitLine(const Strip& strip, double expectedFirstCell, double expectedPitch, int cells, bool curved) {
    LineFit fit;
    fit.pitch = expectedPitch;
    fit.firstCell = expectedFirstCell;

    const Prefix ink(strip);
    const CellGrid grid{ink, cells};
    // A coarse search over the whole range, then a fine one around the best.
    GridSearchState search{grid, expectedPitch, fit};
    search.Search(expectedPitch * (1 - kPitchReach), expectedPitch * (1 + kPitchReach), expectedPitch * kPitchStep,
                  expectedFirstCell - kFirstReach * expectedPitch, expectedFirstCell + kFirstReach * expectedPitch,
                  kFirstStep, 0);
    search.Around(kFinePass, fit.pitch, fit.firstCell, 0);
    if (curved) TryBend(search, cells);
    fit.firstCell += WholeCellShift(ink, fit, cells) * fit.pitch;

    double core = 0, gap = 0;
    grid.Score(fit.firstCell, fit.pitch, fit.curve, &core, &gap);
    fit.quality = core > 0 ? std::clamp(1.0 - 2.0 * gap / core, 0.0, 1.0) : 0.0;

    FitInkMiddle(strip, fit, cells);
    return fit;
}

}  // namespace tescaro::reader
