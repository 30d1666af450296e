#include "sdk/reader/LineStrip.h"

#include "sdk/reader/GlyphModels.h"
#include "sdk/reader/PagePyramid.h"

#include <algorithm>
#include <cmath>

namespace tescaro::reader {
namespace {

// Darkness relative to the paper around each column, so that shading along
// the line does not read as ink: the paper level of a column is a high quantile of
// its values (a column crosses at most about 60% ink), smoothed over two cells.
// The value at `rank` of the values sorted ascending, for a rank near the
// top. Every value under a cut is below it: only those at or above the cut,
// a few hundredths of them, are ordered. The cut is taken from every 16th
// value, well under the rank's share; when it is still too high, all are.
float ValueOfRank(const std::vector<float>& values, std::size_t rank) {
    std::vector<float> chosen;
    if (values.size() >= 1024) {
        for (std::size_t i = 0; i < values.size(); i += 16) chosen.push_back(values[i]);
        const double share = static_cast<double>(rank) / static_cast<double>(values.size());
        const auto at = static_cast<std::size_t>(std::max(0.0, share - 0.05) * static_cast<double>(chosen.size()));
        std::nth_element(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(at), chosen.end());
        const float cut = chosen[at];
        std::size_t below = 0;
        for (const float value : values) below += value < cut ? 1 : 0;
        if (below <= rank) {
            chosen.clear();
            for (const float value : values)
                if (!(value < cut)) chosen.push_back(value);
            const auto within = static_cast<std::ptrdiff_t>(rank - below);
            std::nth_element(chosen.begin(), chosen.begin() + within, chosen.end());
            return chosen[static_cast<std::size_t>(within)];
        }
    }
    chosen = values;
    std::nth_element(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(rank), chosen.end());
    return chosen[rank];
}

void Normalize(std::vector<float>& values, int width, int height, int smoothing) {
    std::vector<float> columnPaper(static_cast<std::size_t>(width));
    std::vector<float> column(static_cast<std::size_t>(height));
    const auto paperRank = static_cast<std::ptrdiff_t>(0.8 * (height - 1));
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            column[static_cast<std::size_t>(y)] = values[static_cast<std::size_t>(y * width + x)];
        std::nth_element(column.begin(), column.begin() + paperRank, column.end());
        columnPaper[static_cast<std::size_t>(x)] = column[static_cast<std::size_t>(paperRank)];
    }
    std::vector<double> prefix(static_cast<std::size_t>(width) + 1, 0.0);
    for (int x = 0; x < width; ++x)
        prefix[static_cast<std::size_t>(x) + 1] =
            prefix[static_cast<std::size_t>(x)] + static_cast<double>(columnPaper[static_cast<std::size_t>(x)]);
    // The differences from the paper, in place.
    for (int x = 0; x < width; ++x) {
        const int from = std::max(0, x - smoothing), to = std::min(width, x + smoothing + 1);
        columnPaper[static_cast<std::size_t>(x)] = static_cast<float>(
            (prefix[static_cast<std::size_t>(to)] - prefix[static_cast<std::size_t>(from)]) / (to - from));
    }
    for (int y = 0; y < height; ++y) {
        float* __restrict row = values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const float* __restrict paper = columnPaper.data();
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) row[x] = paper[x] - row[x];
    }
    const auto inkRank = static_cast<std::size_t>(0.97 * static_cast<double>(values.size() - 1));
    const float range = std::max(ValueOfRank(values, inkRank), 8.f);
    for (float& value : values) value = std::clamp(value / range, 0.f, 1.2f);
}

// The running sums of a strip's column ink: sums[i] = column 0 + ... + column i-1.
std::vector<double> ColumnInkSums(const Strip& strip) {
    std::vector<double> columns(static_cast<std::size_t>(strip.width), 0.0);
    for (int y = 0; y < strip.height; ++y)
        for (int x = 0; x < strip.width; ++x)
            columns[static_cast<std::size_t>(x)] += static_cast<double>(strip.At(x, y));
    std::vector<double> sums(columns.size() + 1, 0.0);
    for (std::size_t i = 0; i < columns.size(); ++i) sums[i + 1] = sums[i] + columns[i];
    return sums;
}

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
    // close to the zone) is left out where paper parts it from the line:
    // walking out from the strip's middle, the line's rows end before the
    // first two rows running that hold next to no ink.
    constexpr double kPaperShare = 0.1;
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

// Bilinear resampling of a level into values (row-major, width x height);
// points whose four neighbours are not all on the level go to offPage instead,
// their values 0. grayAt(row, x) reads one pixel of the level as grey.
// The mapping's terms that depend on the column alone are worked out once a
// column, in the order StripMapping::X and Y evaluate them, so that every point
// lands where X and Y put it, to the bit.
template <typename GrayAt>
void Resample(PIX* level, const StripMapping& mapping, double scale, int width, int height, float* values,
              std::vector<std::size_t>& offPage, GrayAt grayAt) {
    const l_int32 w = pixGetWidth(level), h = pixGetHeight(level), wpl = pixGetWpl(level);
    const l_uint32* data = pixGetData(level);
    const double inverse = 1 / scale;  // scale is a power of two: multiplying is dividing, to the bit
    const bool bent = mapping.bend != 0;
    const auto columns = static_cast<std::size_t>(width);
    // Along the line: origin + (a + bend a^2) along; across it, the row's
    // stretch at that column (1 when straight).
    std::vector<double> alongX(columns), alongY(columns), stretch(columns, 1.0);
    for (int a = 0; a < width; ++a) {
        const auto column = static_cast<std::size_t>(a);
        const double at = a;
        if (bent) {
            alongX[column] = mapping.originX + (at + mapping.bend * at * at) * mapping.alongX;
            alongY[column] = mapping.originY + (at + mapping.bend * at * at) * mapping.alongY;
            stretch[column] = mapping.AcrossStretch(at);
        } else {
            alongX[column] = mapping.originX + at * mapping.alongX;
            alongY[column] = mapping.originY + at * mapping.alongY;
        }
    }
    for (int b = 0; b < height; ++b) {
        const double row = b;
        const double straightX = row * mapping.acrossX, straightY = row * mapping.acrossY;
        float* out = values + static_cast<std::size_t>(b) * columns;
        for (int a = 0; a < width; ++a) {
            const auto column = static_cast<std::size_t>(a);
            double pageX = 0, pageY = 0;
            if (bent) {
                const double across = mapping.pivotRow + (row - mapping.pivotRow) * stretch[column];
                pageX = alongX[column] + across * mapping.acrossX;
                pageY = alongY[column] + across * mapping.acrossY;
            } else {
                pageX = alongX[column] + straightX;
                pageY = alongY[column] + straightY;
            }
            // Page to level: level pixel i covers page pixels [i*scale, (i+1)*scale).
            const double x = (pageX + 0.5) * inverse - 0.5;
            const double y = (pageY + 0.5) * inverse - 0.5;
            // Both neighbours of a point on the level lie in [0, w) and [0, h);
            // the test also sends points far off it (and NaN) away before they are
            // turned into integers.
            if (!(x >= 0 && y >= 0 && x < w - 1 && y < h - 1)) {
                offPage.push_back(static_cast<std::size_t>(b) * columns + column);
                out[a] = 0;
                continue;
            }
            const auto x0 = static_cast<l_int32>(x), y0 = static_cast<l_int32>(y);  // the floor, both being >= 0
            const auto fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
            const l_uint32* upper = data + y0 * wpl;
            const l_uint32* lower = upper + wpl;
            const auto p00 = static_cast<float>(grayAt(upper, x0)), p10 = static_cast<float>(grayAt(upper, x0 + 1));
            const auto p01 = static_cast<float>(grayAt(lower, x0)), p11 = static_cast<float>(grayAt(lower, x0 + 1));
            out[a] = (p00 * (1 - fx) + p10 * fx) * (1 - fy) + (p01 * (1 - fx) + p11 * fx) * fy;
        }
    }
}

}  // namespace

Strip SampleStrip(const std::vector<PIX*>& pyramid, const StripMapping& mapping, int width, int height) {
    Strip strip;
    strip.width = width;
    strip.height = height;
    if (pyramid.empty() || width <= 0 || height <= 0) {
        strip.darkness.assign(static_cast<std::size_t>(std::max(width, 0) * std::max(height, 0)), 0.f);
        return strip;
    }

    // Page pixels per strip pixel, and the level where that is between 1 and 2.
    const double step = std::hypot(mapping.alongX, mapping.alongY);
    std::size_t levelIndex = 0;
    double scale = 1;
    while (levelIndex + 1 < pyramid.size() && step >= 2 * scale * 1.25 && pyramid[levelIndex + 1] != nullptr) {
        ++levelIndex;
        scale *= 2;
    }
    PIX* level = pyramid[levelIndex];
    // Every point is written: the resampled grey first, then, in place, its darkness.
    std::vector<float>& values = strip.darkness;
    values.resize(static_cast<std::size_t>(width * height));
    std::vector<std::size_t> offPage;
    if (pixGetDepth(level) == 32)
        Resample(level, mapping, scale, width, height, values.data(), offPage,
                 [](const l_uint32* row, l_int32 x) { return InkGrayOf(row[x]); });
    else
        Resample(level, mapping, scale, width, height, values.data(), offPage,
                 [](const l_uint32* row, l_int32 x) { return static_cast<std::uint8_t>(GET_DATA_BYTE(row, x)); });
    if (offPage.size() == values.size()) {
        std::fill(values.begin(), values.end(), 0.f);
        return strip;
    }
    // Off the page is paper: give those points the brightest value seen.
    const float paper = *std::max_element(values.begin(), values.end());
    for (std::size_t index : offPage) values[index] = paper;
    Normalize(values, width, height, CellGeometry::kCellWidth);
    strip.columnInkSums = ColumnInkSums(strip);
    return strip;
}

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

LineFit FitLine(const Strip& strip, double expectedFirstCell, double expectedPitch, int cells, bool curved) {
    LineFit fit;
    fit.pitch = expectedPitch;
    fit.firstCell = expectedFirstCell;

    const Prefix ink(strip);

    // OCR-B glyphs fill about 0.16 to 0.85 of their cell; the gap between two
    // glyphs straddles the cell boundary. Score a grid by ink in the cores minus ink in the gaps.
    const auto gridScore = [&](double first, double pitch, double curve, double* coreInk, double* gapInk) {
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
    };
    // Coarse search over the whole range, then a fine one around the best.
    double best = -1e300;
    const auto search = [&](double pitchFrom, double pitchTo, double pitchStep, double firstFrom, double firstTo,
                            double firstStep, double curve) {
        for (double pitch = pitchFrom; pitch <= pitchTo; pitch += pitchStep)
            for (double first = firstFrom; first <= firstTo; first += firstStep) {
                const double score = gridScore(first, pitch, curve, nullptr, nullptr);
                if (score > best) {
                    best = score;
                    fit.pitch = pitch;
                    fit.firstCell = first;
                    fit.curve = curve;
                }
            }
    };
    search(expectedPitch * 0.95, expectedPitch * 1.05, expectedPitch * 0.005, expectedFirstCell - 0.55 * expectedPitch,
           expectedFirstCell + 0.55 * expectedPitch, 0.5, 0);
    const double coarsePitch = fit.pitch, coarseFirst = fit.firstCell;
    search(coarsePitch - expectedPitch * 0.005, coarsePitch + expectedPitch * 0.005, expectedPitch * 0.00125,
           coarseFirst - 0.5, coarseFirst + 0.5, 0.125, 0);
    // Only a line whose cells the even grid already shows clearly is let bend
    // its grid: print that is no zone line would fit a bent grid better too.
    constexpr double kClearForCurve = 0.7;
    double straightCore = 0, straightGap = 0;
    if (curved) gridScore(fit.firstCell, fit.pitch, 0, &straightCore, &straightGap);
    if (curved && straightCore > 0 && 1.0 - 2.0 * straightGap / straightCore >= kClearForCurve) {
        // The middle cells moved by up to a third of a cell against the ends,
        // with the ends refitted for each.
        constexpr int kCurveSteps = 16;
        constexpr double kFarthestMove = 1.0 / 3;
        const double straightPitch = fit.pitch, straightFirst = fit.firstCell;
        const double unit = kFarthestMove * expectedPitch / kCurveSteps * 4 / (static_cast<double>(cells) * cells);
        for (int step = -kCurveSteps; step <= kCurveSteps; ++step)
            if (step != 0)
                search(straightPitch - expectedPitch * 0.005, straightPitch + expectedPitch * 0.005,
                       expectedPitch * 0.0025, straightFirst - 1, straightFirst + 1, 0.25, step * unit);
        const double curvedPitch = fit.pitch, curvedFirst = fit.firstCell, curve = fit.curve;
        search(curvedPitch - expectedPitch * 0.0025, curvedPitch + expectedPitch * 0.0025, expectedPitch * 0.00125,
               curvedFirst - 0.25, curvedFirst + 0.25, 0.125, curve);
        // A bend that fits hardly better is noise (it moves the cells by a
        // fraction of a pixel); a line that needs one gains several hundredths.
        constexpr double kLeastCurveGain = 0.02;
        const double straight = straightCore - 2.5 * straightGap;
        if (best - straight < kLeastCurveGain * ink.Between(straightFirst, straightFirst + cells * straightPitch)) {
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
    fit.firstCell += bestShift * fit.pitch;

    double core = 0, gap = 0;
    gridScore(fit.firstCell, fit.pitch, fit.curve, &core, &gap);
    fit.quality = core > 0 ? std::clamp(1.0 - 2.0 * gap / core, 0.0, 1.0) : 0.0;

    // The ink's middle in four stretches of the line, and a straight line through them.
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
    return fit;
}

}  // namespace tescaro::reader
