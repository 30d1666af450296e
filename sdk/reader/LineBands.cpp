#include "sdk/reader/LineBands.h"

#include "sdk/common/Pix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tescaro::reader {
namespace {

// Two lines of print that touch: the row between them holds under this share
// of the ink of the fullest row on either side.
constexpr double kSplitShare = 0.2;

bool Join(LineBand& first, const LineBand& second, const JoinLimits& limits) {
    if (std::abs(first.angle - second.angle) > limits.angle) return false;
    const double ux = std::cos(first.angle), uy = std::sin(first.angle);
    const double dx = second.centerX - first.centerX, dy = second.centerY - first.centerY;
    const double along = dx * ux + dy * uy, across = -dx * uy + dy * ux;
    const double thickness = std::max(first.thickness, second.thickness);
    if (std::abs(across) > limits.offset * thickness) return false;
    const double from = std::min(first.start, along + second.start), to = std::max(first.end, along + second.end);
    const double gap = along > 0 ? (along + second.start) - first.end : first.start - (along + second.end);
    if (gap < -limits.overlap * thickness || gap > limits.gap * thickness) return false;
    // The joined band's centre is the middle of its extent; its thickness the pieces' mean by length.
    const double firstLength = first.end - first.start, secondLength = second.end - second.start;
    const double middle = (from + to) / 2;
    first.thickness = (first.thickness * firstLength + second.thickness * secondLength) / (firstLength + secondLength);
    first.centerX += middle * ux + across / 2 * -uy;
    first.centerY += middle * uy + across / 2 * ux;
    first.start = from - middle;
    first.end = to - middle;
    return true;
}

}  // namespace

// Two passes join a line's pieces in any order; each pass is one sweep over
// the pairs, so that the many small pieces of a noisy page cost little.
void JoinPieces(std::vector<LineBand>& bands, const JoinLimits& limits) {
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<bool> gone(bands.size(), false);
        for (std::size_t i = 0; i < bands.size(); ++i) {
            if (gone[i]) continue;
            for (std::size_t j = i + 1; j < bands.size(); ++j)
                if (!gone[j] && Join(bands[i], bands[j], limits)) gone[j] = true;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < bands.size(); ++i)
            if (!gone[i]) bands[kept++] = bands[i];
        bands.resize(kept);
    }
}

namespace {

// Calls run(from, to) for every run of set pixels [from, to) of a 1 bpp row
// of `width` pixels, left to right (bits past the width are not looked at).
template <typename Run>
void ForEachRun(const l_uint32* row, l_int32 width, Run run) {
    l_int32 start = -1;
    const l_int32 words = (width + 31) / 32;
    for (l_int32 w = 0; w < words; ++w) {
        l_uint32 word = row[w];
        const l_int32 base = 32 * w;
        if (base + 32 > width) word &= ~(0xffffffffu >> (width - base));  // the pixels past the width
        // The leftmost pixel is the word's highest bit; runs are found a
        // leading count at a time.
        if (start < 0 && word == 0) continue;
        if (start >= 0 && word == 0xffffffffu) continue;
        int at = 0;
        while (at < 32) {
            const l_uint32 rest = (start < 0 ? word : ~word) << at;
            if (rest == 0) break;
            at += __builtin_clz(rest);
            if (start < 0) {
                start = base + at;
            } else {
                run(start, base + at);
                start = -1;
            }
        }
    }
    if (start >= 0) run(start, std::min(width, 32 * words));
}

// A run of set pixels [from, to) of row y of a 1 bpp image.
struct InkRun {
    l_int32 y, from, to;
};

// The 8-connected components of a 1 bpp image closed along its rows by a
// brick `closing` pixels wide, as their runs, each component's runs by row
// and along it, the components in the order of their first pixel in raster
// order (as Leptonica's pixCloseSafeBrick and pixConnComp give them). Along a
// row, such a closing fills every gap under `closing` pixels between two
// runs and nothing else (past the image's edges is paper).
std::vector<std::vector<InkRun>> Components(PIX* image, l_int32 closing) {
    const l_int32 width = pixGetWidth(image), height = pixGetHeight(image), wpl = pixGetWpl(image);
    const l_uint32* data = pixGetData(image);
    std::vector<InkRun> runs;
    std::vector<std::size_t> parent;
    // Union by the smaller index: every component's root is its first run.
    const auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::size_t above = 0, aboveEnd = 0;  // the previous row's runs
    std::vector<InkRun> row;
    for (l_int32 y = 0; y < height; ++y) {
        const std::size_t rowStart = runs.size();
        row.clear();
        ForEachRun(data + y * wpl, width, [&](l_int32 from, l_int32 to) {
            if (!row.empty() && from - row.back().to < closing)
                row.back().to = to;
            else
                row.push_back({y, from, to});
        });
        for (const InkRun& run : row) {
            const l_int32 from = run.from, to = run.to;
            const std::size_t index = runs.size();
            runs.push_back(run);
            parent.push_back(index);
            // Runs of the row above that touch this one, diagonally too.
            while (above < aboveEnd && runs[above].to < from) ++above;
            for (std::size_t k = above; k < aboveEnd && runs[k].from <= to; ++k) {
                const std::size_t a = root(k), b = root(index);
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
        above = rowStart;
        aboveEnd = runs.size();
    }
    std::vector<std::size_t> slot(runs.size(), 0);
    std::vector<std::vector<InkRun>> components;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::size_t r = root(i);
        if (r == i) {
            slot[i] = components.size();
            components.emplace_back();
        }
        components[slot[r]].push_back(runs[i]);
    }
    return components;
}

// A line of ordinary print just above or below a zone line can touch it
// (a descender, a slash), and the two make one component. Across the lines
// their ink then thins to a few touching pixels between two full rows: the
// row of least ink there, or -1 when the component is one line. (Across rows,
// not the component's direction, which the other print's ink turns; pages
// turned further than a few degrees are searched turned.)
l_int32 SplitRow(const std::vector<l_int32>& ink) {
    constexpr l_int32 kLeastRows = 4;  // of each line
    const auto height = static_cast<l_int32>(ink.size());
    if (height < 2 * kLeastRows + 1) return -1;
    // Most ink in the rows above each row, and below it.
    std::vector<l_int32> above(ink.size(), 0), below(ink.size(), 0);
    for (std::size_t y = 1; y < ink.size(); ++y) above[y] = std::max(above[y - 1], ink[y - 1]);
    for (std::size_t y = ink.size() - 1; y-- > 0;) below[y] = std::max(below[y + 1], ink[y + 1]);
    l_int32 best = -1;
    double bestShare = kSplitShare;
    for (l_int32 y = kLeastRows; y < height - kLeastRows; ++y) {
        const auto at = static_cast<std::size_t>(y);
        const double share = static_cast<double>(ink[at]) / std::max(1, std::min(above[at], below[at]));
        if (share < bestShare) {
            bestShare = share;
            best = y;
        }
    }
    return best;
}

// The band of a component's ink in rows [fromRow, toRow) of its box at
// (bx, by), in page pixels, added to `bands` when it is long, thin and solid
// enough to be (a piece of) a zone line.
void AddBand(const std::vector<InkRun>& runs, l_int32 bx, l_int32 by, l_int32 fromRow, l_int32 toRow, double toPage,
             const PieceLimits& limits, std::vector<LineBand>& bands) {
    // The sums of the ink's coordinates and their products, over runs of
    // ink along the rows (integers, exact in double as pixel by pixel).
    std::int64_t count = 0, sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
    for (const InkRun& ink : runs) {
        const l_int32 y = ink.y - by, from = ink.from - bx, to = ink.to - bx;
        if (y < fromRow || y >= toRow) continue;
        const std::int64_t length = to - from;
        const std::int64_t xs = (std::int64_t{from} + to - 1) * length / 2;  // from + ... + to - 1
        const auto squares = [](std::int64_t k) { return (k - 1) * k * (2 * k - 1) / 6; };  // 0^2 + ... + (k-1)^2
        count += length;
        sumX += xs;
        sumY += length * y;
        sumXX += squares(to) - squares(from);
        sumYY += length * y * y;
        sumXY += xs * y;
    }
    const auto n = static_cast<double>(count), sx = static_cast<double>(sumX), sy = static_cast<double>(sumY),
               sxx = static_cast<double>(sumXX), syy = static_cast<double>(sumYY), sxy = static_cast<double>(sumXY);
    if (n < 20) return;
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
    const double spread = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    const double along = (cxx + cyy) / 2 + spread, across = (cxx + cyy) / 2 - spread;
    const double length = std::sqrt(12 * along), thickness = std::sqrt(12 * std::max(across, 0.0));
    if (std::abs(angle) > limits.maxAngle || thickness < limits.minThickness || thickness > limits.maxThickness) return;
    const double elongation = length / thickness;
    if (elongation < limits.minElongation || elongation > limits.maxElongation) return;
    if (n < limits.solidity * length * thickness) return;  // a solid band, not a frame or a curve

    const double ux = std::cos(angle), uy = std::sin(angle);
    double low = 1e9, high = -1e9;
    // Along the direction, a row's ink reaches furthest at its first or last
    // pixel: the first run of a row in the list holds the one, the last the other.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const l_int32 y = runs[i].y - by;
        if (y < fromRow || y >= toRow) continue;
        const bool first = i == 0 || runs[i - 1].y != runs[i].y;
        const bool last = i + 1 == runs.size() || runs[i + 1].y != runs[i].y;
        const auto reach = [&](l_int32 x) {
            const double t = (x - bx - mx) * ux + (y - my) * uy;
            low = std::min(low, t);
            high = std::max(high, t);
        };
        if (first) reach(runs[i].from);
        if (last) reach(runs[i].to - 1);
    }
    LineBand band;
    band.centerX = (bx + mx + 0.5) * toPage - 0.5;
    band.centerY = (by + my + 0.5) * toPage - 0.5;
    band.angle = angle;
    // The ends of a band are pixel centres; the ink reaches half a pixel further.
    band.start = (low - 0.5) * toPage;
    band.end = (high + 0.5) * toPage;
    band.thickness = thickness * toPage;
    bands.push_back(band);
}

}  // namespace

// The pieces of lines among a level's strokes, in page pixels, not joined.
std::vector<LineBand> FindPieces(PIX* ink, double toPage, const PieceLimits& limits) {
    std::vector<LineBand> bands;
    if (ink == nullptr) return bands;

    // Only components at least as wide as the shortest possible zone line.
    const auto minWidth = static_cast<l_int32>(limits.minThickness * limits.minElongation * 0.8);
    for (const std::vector<InkRun>& component : Components(ink, kLineClosing)) {
        l_int32 left = component.front().from, right = component.front().to;
        for (const InkRun& run : component) {
            left = std::min(left, run.from);
            right = std::max(right, run.to);
        }
        if (right - left < minWidth) continue;
        const l_int32 top = component.front().y;
        std::vector<l_int32> rows(static_cast<std::size_t>(component.back().y - top + 1), 0);
        for (const InkRun& run : component) rows[static_cast<std::size_t>(run.y - top)] += run.to - run.from;
        const l_int32 split = SplitRow(rows);
        const auto height = static_cast<l_int32>(rows.size());
        if (split < 0) {
            AddBand(component, left, top, 0, height, toPage, limits, bands);
        } else {
            AddBand(component, left, top, 0, split, toPage, limits, bands);
            AddBand(component, left, top, split + 1, height, toPage, limits, bands);
        }
    }
    return bands;
}

// The bands of a level's strokes, in page pixels; `pieces` is set when a
// piece of a line as long as the usual contrast asks for was found, joined
// into a band or not.
std::vector<LineBand> FindBands(PIX* ink, double toPage, StrokeContrast contrast, bool& pieces) {
    PieceLimits limits;
    limits.minElongation = contrast == StrokeContrast::Usual ? kMinPieceElongation : kMinFaintPieceElongation;
    std::vector<LineBand> bands = FindPieces(ink, toPage, limits);
    pieces = pieces || std::any_of(bands.begin(), bands.end(), [](const LineBand& band) {
                 return band.end - band.start >= kMinPieceElongation * band.thickness;
             });
    JoinPieces(bands);
    std::erase_if(bands, [](const LineBand& band) {
        const double elongation = (band.end - band.start) / band.thickness;
        return elongation < kMinElongation || elongation > kMaxElongation;
    });
    return bands;
}

// How well two bands fit the two lines of a zone, 0 when not at all.
double PairScore(const LineBand& upper, const LineBand& lower) {
    const PairLimits& limits = kPairLimits;
    if (std::abs(upper.angle - lower.angle) > limits.angle) return 0;
    const double angle = (upper.angle + lower.angle) / 2;
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double dx = lower.centerX - upper.centerX, dy = lower.centerY - upper.centerY;
    const double across = -dx * uy + dy * ux;  // positive: lower is below
    const double along = dx * ux + dy * uy;
    const double thickness = (upper.thickness + lower.thickness) / 2;
    const double lengthUpper = upper.end - upper.start, lengthLower = lower.end - lower.start;
    const double ratio = lengthUpper / lengthLower;
    if (ratio < limits.shortestRatio || ratio > limits.longestRatio) return 0;
    if (across < limits.nearest * thickness || across > limits.farthest * thickness) return 0;
    // Both lines start and end at the same cells.
    const double startGap = std::abs(upper.start - (along + lower.start));
    const double endGap = std::abs(upper.end - (along + lower.end));
    const double length = (lengthUpper + lengthLower) / 2;
    if (startGap > limits.endGap * length || endGap > limits.endGap * length) return 0;
    const double elongation = length / thickness;
    return 1.0 / (1.0 + (startGap + endGap) / thickness) + 0.2 * (1 - std::abs(ratio - 1)) +
           (elongation > 24 && elongation < 60 ? 0.2 : 0.0);
}

// Whether two bands may be two lines of a zone, by limits far roomier than
// PairScore's: side by side, about parallel, at about a zone's line spacing.
// (Where a line's pieces join, and so where its band ends, depends on a
// pixel here and there: the lengths and ends are not compared.)
bool RoughlyPaired(const LineBand& upper, const LineBand& lower) {
    const PairLimits& limits = kRoomyPairLimits;
    if (std::abs(upper.angle - lower.angle) > limits.angle) return false;
    const double angle = (upper.angle + lower.angle) / 2;
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double dx = lower.centerX - upper.centerX, dy = lower.centerY - upper.centerY;
    const double across = -dx * uy + dy * ux, along = dx * ux + dy * uy;
    const double thickness = (upper.thickness + lower.thickness) / 2;
    if (across < limits.nearest * thickness || across > limits.farthest * thickness) return false;
    return along + lower.start < upper.end && along + lower.end > upper.start;  // they overlap along the lines
}

// Distance from one band's centre to the next one's, across their direction.
double Spacing(const LineBand& upper, const LineBand& lower) {
    const double angle = (upper.angle + lower.angle) / 2;
    return -(lower.centerX - upper.centerX) * std::sin(angle) + (lower.centerY - upper.centerY) * std::cos(angle);
}

}  // namespace tescaro::reader
