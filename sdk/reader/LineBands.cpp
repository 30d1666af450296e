#include "sdk/reader/LineBands.h"

#include "sdk/common/Pix.h"

#include <algorithm>
#include <cmath>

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

// A line of ordinary print just above or below a zone line can touch it
// (a descender, a slash), and the two make one component. Across the lines
// their ink then thins to a few touching pixels between two full rows: the
// row of least ink there, or -1 when the component is one line. (Across rows,
// not the component's direction, which the other print's ink turns; pages
// turned further than a few degrees are searched turned.)
l_int32 SplitRow(const l_uint32* data, l_int32 wpl, l_int32 width, l_int32 height) {
    constexpr l_int32 kLeastRows = 4;  // of each line
    if (height < 2 * kLeastRows + 1) return -1;
    std::vector<l_int32> ink(static_cast<std::size_t>(height), 0);
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* row = data + y * wpl;
        l_int32 n = 0;
        for (l_int32 x = 0; x < width; ++x) n += GET_DATA_BIT(row, x) ? 1 : 0;
        ink[static_cast<std::size_t>(y)] = n;
    }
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
void AddBand(const l_uint32* data, l_int32 wpl, l_int32 bx, l_int32 by, l_int32 bw, l_int32 fromRow, l_int32 toRow,
             double toPage, const PieceLimits& limits, std::vector<LineBand>& bands) {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (l_int32 y = fromRow; y < toRow; ++y) {
        const l_uint32* row = data + y * wpl;
        for (l_int32 x = 0; x < bw; ++x)
            if (GET_DATA_BIT(row, x)) {
                n += 1;
                sx += x;
                sy += y;
                sxx += static_cast<double>(x) * x;
                syy += static_cast<double>(y) * y;
                sxy += static_cast<double>(x) * y;
            }
    }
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
    for (l_int32 y = fromRow; y < toRow; ++y) {
        const l_uint32* row = data + y * wpl;
        for (l_int32 x = 0; x < bw; ++x)
            if (GET_DATA_BIT(row, x)) {
                const double t = (x - mx) * ux + (y - my) * uy;
                low = std::min(low, t);
                high = std::max(high, t);
            }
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
    PixPtr lines(pixCloseSafeBrick(nullptr, ink, kLineClosing, 1));
    if (!lines) return bands;

    // Only components at least as wide as the shortest possible zone line.
    const auto minWidth = static_cast<l_int32>(limits.minThickness * limits.minElongation * 0.8);
    PIXA* parts = nullptr;
    BOXA* boxes = pixConnComp(lines.get(), &parts, 8);
    boxaDestroy(&boxes);
    if (parts == nullptr) return bands;

    const l_int32 count = pixaGetCount(parts);
    for (l_int32 i = 0; i < count; ++i) {
        l_int32 bx = 0, by = 0, bw = 0, bh = 0;
        pixaGetBoxGeometry(parts, i, &bx, &by, &bw, &bh);
        if (bw < minWidth) continue;
        PixPtr part(pixaGetPix(parts, i, L_CLONE));
        if (!part) continue;
        const l_uint32* data = pixGetData(part.get());
        const l_int32 wpl = pixGetWpl(part.get());
        const l_int32 split = SplitRow(data, wpl, bw, bh);
        if (split < 0) {
            AddBand(data, wpl, bx, by, bw, 0, bh, toPage, limits, bands);
        } else {
            AddBand(data, wpl, bx, by, bw, 0, split, toPage, limits, bands);
            AddBand(data, wpl, bx, by, bw, split + 1, bh, toPage, limits, bands);
        }
    }
    pixaDestroy(&parts);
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
