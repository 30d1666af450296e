#include "sdk/reader/ZoneLocator.h"

#include "sdk/common/Pix.h"
#include "sdk/reader/DarkStrokes.h"
#include "sdk/reader/PagePyramid.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tescaro::reader {
namespace {

// The locator works on a pyramid of halved pages. On each level it looks for
// zone lines whose characters are a few pixels high, so that every zone from
// small to large falls into one level's range, and the work is done where the
// page is small. The band thickness window of a level, in level pixels:
constexpr double kMinThickness = 3.5;
constexpr double kMaxThickness = 15.0;
// A zone line is 30, 36 or 44 cells long and about one cell high (OCR-B caps are
// 0.98 of the pitch, digits 1.07), so the band is 28 to 42 times as long as it is thick.
constexpr double kMinElongation = 14.0;
constexpr double kMaxElongation = 90.0;
// Pieces of a line broken by glare are kept from this elongation on, to be
// joined; among faint print, whose lines a glare breaks into more and shorter
// pieces, from the shorter one (on a page of good print that would add every
// word of ordinary text to the joining, for nothing).
constexpr double kMinPieceElongation = 10.0;
constexpr double kMinFaintPieceElongation = 5.0;
// Lines this far from the searched direction are still found: the horizontal
// closing joins the characters of a line turned this much, and six directions
// a sixth of a half turn apart cover every angle with room to spare.
constexpr double kMaxAngle = 25.0 * std::numbers::pi / 180.0;
// The closing kernels: the grey closing must be wider than a stroke, the
// horizontal one wider than the gap between characters (a third of a character).
constexpr int kGreyClosing = 9;
constexpr int kLineClosing = 9;

// A glare band or a fold breaks a line's ink in two: pieces that lie on one
// line, end to start a little apart, are joined into one band.
constexpr double kJoinAngle = 3.0 * std::numbers::pi / 180.0;
constexpr double kJoinOffset = 0.5;  // line thicknesses across
constexpr double kJoinGap = 8.0;  // line thicknesses along
// Two lines of print that touch: the row between them holds under this share
// of the ink of the fullest row on either side.
constexpr double kSplitShare = 0.2;

// How far apart pieces of one line may lie: in angle, across (line
// thicknesses) and along it (line thicknesses of gap, or of overlap).
struct JoinLimits {
    double angle = kJoinAngle, offset = kJoinOffset, gap = kJoinGap, overlap = 1;
};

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

// Two passes join a line's pieces in any order; each pass is one sweep over
// the pairs, so that the many small pieces of a noisy page cost little.
void JoinPieces(std::vector<LineBand>& bands, const JoinLimits& limits = {}) {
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

// What a piece of a zone line is, in level pixels: how far it may lean from
// the rows, how thick it is, how long for its thickness, and how much of its
// extent its ink fills.
struct PieceLimits {
    double maxAngle = kMaxAngle;
    double minThickness = kMinThickness, maxThickness = kMaxThickness;
    double minElongation = kMinPieceElongation, maxElongation = kMaxElongation;
    double solidity = 0.55;
};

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
    if (std::abs(upper.angle - lower.angle) > 3.0 * std::numbers::pi / 180.0) return 0;
    const double angle = (upper.angle + lower.angle) / 2;
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double dx = lower.centerX - upper.centerX, dy = lower.centerY - upper.centerY;
    const double across = -dx * uy + dy * ux;  // positive: lower is below
    const double along = dx * ux + dy * uy;
    const double thickness = (upper.thickness + lower.thickness) / 2;
    const double lengthUpper = upper.end - upper.start, lengthLower = lower.end - lower.start;
    const double ratio = lengthUpper / lengthLower;
    if (ratio < 0.85 || ratio > 1.18) return 0;
    if (across < 1.2 * thickness || across > 4.0 * thickness) return 0;
    // Both lines start and end at the same cells.
    const double startGap = std::abs(upper.start - (along + lower.start));
    const double endGap = std::abs(upper.end - (along + lower.end));
    const double length = (lengthUpper + lengthLower) / 2;
    if (startGap > 0.06 * length || endGap > 0.06 * length) return 0;
    const double elongation = length / thickness;
    return 1.0 / (1.0 + (startGap + endGap) / thickness) + 0.2 * (1 - std::abs(ratio - 1)) +
           (elongation > 24 && elongation < 60 ? 0.2 : 0.0);
}

// Whether two bands may be two lines of a zone, by limits far roomier than
// PairScore's: side by side, about parallel, at about a zone's line spacing.
// (Where a line's pieces join, and so where its band ends, depends on a
// pixel here and there: the lengths and ends are not compared.)
bool RoughlyPaired(const LineBand& upper, const LineBand& lower) {
    if (std::abs(upper.angle - lower.angle) > 6.0 * std::numbers::pi / 180.0) return false;
    const double angle = (upper.angle + lower.angle) / 2;
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double dx = lower.centerX - upper.centerX, dy = lower.centerY - upper.centerY;
    const double across = -dx * uy + dy * ux, along = dx * ux + dy * uy;
    const double thickness = (upper.thickness + lower.thickness) / 2;
    if (across < 0.8 * thickness || across > 5.5 * thickness) return false;
    return along + lower.start < upper.end && along + lower.end > upper.start;  // they overlap along the lines
}

// Distance from one band's centre to the next one's, across their direction.
double Spacing(const LineBand& upper, const LineBand& lower) {
    const double angle = (upper.angle + lower.angle) / 2;
    return -(lower.centerX - upper.centerX) * std::sin(angle) + (lower.centerY - upper.centerY) * std::cos(angle);
}

// The page's grey level at scale 2^levelIndex, turned by -turn about the page's
// centre so that lines at angle `turn` on the page lie along its rows. Back
// maps a point of the turned page to the page.
struct TurnedFrame {
    double turn = 0;
    double pageCentreX = 0, pageCentreY = 0;  // page pixels
    double turnedCentreX = 0, turnedCentreY = 0;  // turned page pixels
    void Back(double tx, double ty, double& px, double& py) const {
        const double c = std::cos(turn), s = std::sin(turn), dx = tx - turnedCentreX, dy = ty - turnedCentreY;
        px = pageCentreX + c * dx - s * dy;
        py = pageCentreY + s * dx + c * dy;
    }
};

// The columns [first, last) of a turned row that may fall on the page: the
// exact test is left to the caller, this only bounds it (by two pixels more
// each side than the arithmetic needs), so that the white around a turned
// page costs a fill and nothing more. Along the row x and y of the source are
// x0 + dx * i and y0 + dy * i.
void OnPageColumns(double x0, double dx, double y0, double dy, l_int32 w, l_int32 h, l_int32 outWidth, l_int32& first,
                   l_int32& last) {
    double low = 0, high = outWidth;
    const auto bound = [&](double start, double step, double limit) {
        // start + step * i in [0, limit); a step near 0 leaves the row unbounded.
        if (std::abs(step) < 1e-9) return;
        double a = (0 - start) / step, b = (limit - start) / step;
        if (a > b) std::swap(a, b);
        low = std::max(low, std::floor(a) - 2);
        high = std::min(high, std::ceil(b) + 2);
    };
    bound(x0, dx, w - 1);
    bound(y0, dy, h - 1);
    first = static_cast<l_int32>(std::clamp(low, 0.0, static_cast<double>(outWidth)));
    last = static_cast<l_int32>(std::clamp(high, static_cast<double>(first), static_cast<double>(outWidth)));
}

// Pixels [from, to) of an 8 bpp row set white.
void FillWhite(l_uint32* row, l_int32 from, l_int32 to) {
    for (; from < to && from % 4 != 0; ++from) SET_DATA_BYTE(row, from, 255);
    for (; from + 4 <= to; from += 4) row[from / 4] = 0xffffffff;
    for (; from < to; ++from) SET_DATA_BYTE(row, from, 255);
}

PixPtr TurnLevel(PIX* level, double scale, const TurnedFrame& frame, double turnedWidth, double turnedHeight) {
    const l_int32 w = pixGetWidth(level), h = pixGetHeight(level), wpl = pixGetWpl(level);
    const auto outWidth = static_cast<l_int32>(std::ceil(turnedWidth / scale));
    const auto outHeight = static_cast<l_int32>(std::ceil(turnedHeight / scale));
    PixPtr out(pixCreate(outWidth, outHeight, 8));
    if (!out) return out;
    const l_uint32* data = pixGetData(level);
    l_uint32* target = pixGetData(out.get());
    const l_int32 outWpl = pixGetWpl(out.get());
    const double c = std::cos(frame.turn), s = std::sin(frame.turn);
    std::vector<double> xs(static_cast<std::size_t>(outWidth)), ys(xs.size());
    for (l_int32 j = 0; j < outHeight; ++j) {
        l_uint32* row = target + j * outWpl;
        const double ty = (j + 0.5) * scale - 0.5 - frame.turnedCentreY;
        const double firstX = 0.5 * scale - 0.5 - frame.turnedCentreX;  // tx at i = 0
        const double x0 = (frame.pageCentreX + c * firstX - s * ty + 0.5) / scale - 0.5;
        const double y0 = (frame.pageCentreY + s * firstX + c * ty + 0.5) / scale - 0.5;
        l_int32 first = 0, last = 0;
        OnPageColumns(x0, c, y0, s, w, h, outWidth, first, last);
        FillWhite(row, 0, first);
        FillWhite(row, last, outWidth);
        // The source positions of the row's pixels first, two at a time where
        // SSE2 is there (the same operations in the same order: the same values).
        const double sy = s * ty, cy = c * ty;
        l_int32 i = first;
#if defined(__SSE2__)
        const __m128d half = _mm_set1_pd(0.5), scales = _mm_set1_pd(scale), cs = _mm_set1_pd(c), ss = _mm_set1_pd(s);
        const __m128d centreX = _mm_set1_pd(frame.turnedCentreX), pageX = _mm_set1_pd(frame.pageCentreX),
                      pageY = _mm_set1_pd(frame.pageCentreY), sys = _mm_set1_pd(sy), cys = _mm_set1_pd(cy);
        for (; i + 2 <= last; i += 2) {
            const __m128d at = _mm_set_pd(i + 1, i);
            const __m128d tx = _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(_mm_add_pd(at, half), scales), half), centreX);
            const __m128d px = _mm_sub_pd(_mm_add_pd(pageX, _mm_mul_pd(cs, tx)), sys);
            const __m128d py = _mm_add_pd(_mm_add_pd(pageY, _mm_mul_pd(ss, tx)), cys);
            _mm_storeu_pd(xs.data() + i, _mm_sub_pd(_mm_div_pd(_mm_add_pd(px, half), scales), half));
            _mm_storeu_pd(ys.data() + i, _mm_sub_pd(_mm_div_pd(_mm_add_pd(py, half), scales), half));
        }
#endif
        for (; i < last; ++i) {
            const double tx = (i + 0.5) * scale - 0.5 - frame.turnedCentreX;
            const double px = frame.pageCentreX + c * tx - sy, py = frame.pageCentreY + s * tx + cy;
            xs[static_cast<std::size_t>(i)] = (px + 0.5) / scale - 0.5;
            ys[static_cast<std::size_t>(i)] = (py + 0.5) / scale - 0.5;
        }
        const auto pixel = [&](l_int32 at) {
            const double x = xs[static_cast<std::size_t>(at)], y = ys[static_cast<std::size_t>(at)];
            // Off the page is white: an edge pixel repeated would draw streaks that look like lines.
            if (!(x >= 0 && y >= 0 && x < w - 1 && y < h - 1)) {
                SET_DATA_BYTE(row, at, 255);
                return;
            }
            const auto x0i = static_cast<l_int32>(x), y0i = static_cast<l_int32>(y);  // the floor, both being >= 0
            const double fx = x - x0i, fy = y - y0i;
            const l_uint32* upper = data + y0i * wpl;
            const l_uint32* lower = upper + wpl;
            const double v = (GET_DATA_BYTE(upper, x0i) * (1 - fx) + GET_DATA_BYTE(upper, x0i + 1) * fx) * (1 - fy) +
                             (GET_DATA_BYTE(lower, x0i) * (1 - fx) + GET_DATA_BYTE(lower, x0i + 1) * fx) * fy;
            SET_DATA_BYTE(row, at, static_cast<l_uint8>(v + 0.5));
        };
        i = first;
#if defined(__SSE2__)
        // Two pixels on the page at a time, their four neighbours read one by one.
        const __m128d one = _mm_set1_pd(1.0);
        for (; i + 2 <= last; i += 2) {
            const auto k = static_cast<std::size_t>(i);
            const bool onPage = xs[k] >= 0 && ys[k] >= 0 && xs[k] < w - 1 && ys[k] < h - 1 && xs[k + 1] >= 0 &&
                                ys[k + 1] >= 0 && xs[k + 1] < w - 1 && ys[k + 1] < h - 1;
            if (!onPage) {
                pixel(i);
                pixel(i + 1);
                continue;
            }
            const auto xa = static_cast<l_int32>(xs[k]), ya = static_cast<l_int32>(ys[k]);
            const auto xb = static_cast<l_int32>(xs[k + 1]), yb = static_cast<l_int32>(ys[k + 1]);
            const l_uint32 *upperA = data + ya * wpl, *upperB = data + yb * wpl;
            const __m128d fx = _mm_sub_pd(_mm_loadu_pd(xs.data() + k), _mm_set_pd(xb, xa));
            const __m128d fy = _mm_sub_pd(_mm_loadu_pd(ys.data() + k), _mm_set_pd(yb, ya));
            const __m128d ul = _mm_set_pd(GET_DATA_BYTE(upperB, xb), GET_DATA_BYTE(upperA, xa));
            const __m128d ur = _mm_set_pd(GET_DATA_BYTE(upperB, xb + 1), GET_DATA_BYTE(upperA, xa + 1));
            const __m128d ll = _mm_set_pd(GET_DATA_BYTE(upperB + wpl, xb), GET_DATA_BYTE(upperA + wpl, xa));
            const __m128d lr = _mm_set_pd(GET_DATA_BYTE(upperB + wpl, xb + 1), GET_DATA_BYTE(upperA + wpl, xa + 1));
            const __m128d restX = _mm_sub_pd(one, fx), restY = _mm_sub_pd(one, fy);
            const __m128d top = _mm_add_pd(_mm_mul_pd(ul, restX), _mm_mul_pd(ur, fx));
            const __m128d bottom = _mm_add_pd(_mm_mul_pd(ll, restX), _mm_mul_pd(lr, fx));
            const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(top, restY), _mm_mul_pd(bottom, fy)), half);
            alignas(16) double values[2];
            _mm_store_pd(values, v);
            SET_DATA_BYTE(row, i, static_cast<l_uint8>(values[0]));
            SET_DATA_BYTE(row, i + 1, static_cast<l_uint8>(values[1]));
        }
#endif
        for (; i < last; ++i) pixel(i);
    }
    return out;
}

}  // namespace

// The levels one direction is searched on, each with its top-hat: the
// pyramid's own levels upright; turned, the first usable level turned once
// and the levels above it halved from that.
struct LocatorCache::Direction {
    struct Level {
        double toPage = 1;
        PixPtr turned;  // null upright
        StrokeHat hat;
    };
    double turn = 0;
    TurnedFrame frame;
    std::vector<Level> levels;
    // Whether the faint contrast shows any piece of a line; unknown until asked.
    std::optional<bool> faintPieces;
};

LocatorCache::LocatorCache() = default;
LocatorCache::~LocatorCache() = default;

namespace {

using Direction = LocatorCache::Direction;

struct SearchedLevel {
    double toPage;  // page pixels a level pixel
    PIX* level;  // 8 bpp
};

// The pyramid's levels a search looks at, finest first: level 0 only for
// small pages (on a large one a zone whose characters are under 8 pixels high
// could not be read anyway), a colour level 0 in grey (made into `grayPage`),
// and none under 24 pixels across.
std::vector<SearchedLevel> SearchedLevels(const std::vector<PIX*>& pyramid, PixPtr& grayPage) {
    std::vector<SearchedLevel> levels;
    if (pyramid.empty() || pyramid[0] == nullptr) return levels;
    const l_int32 width = pixGetWidth(pyramid[0]), height = pixGetHeight(pyramid[0]);
    double toPage = 1;
    for (std::size_t index = 0; index < pyramid.size(); ++index, toPage *= 2) {
        PIX* level = pyramid[index];
        if (index == 0 && std::max(width, height) > 1400) continue;
        if (index == 0 && level != nullptr && pixGetDepth(level) == 32) {
            grayPage = GrayCopy(level);
            level = grayPage.get();
        }
        if (level == nullptr || pixGetDepth(level) != 8 || pixGetColormap(level) != nullptr) continue;
        if (std::min(pixGetWidth(level), pixGetHeight(level)) < 24) break;
        levels.push_back({toPage, level});
    }
    return levels;
}

std::unique_ptr<Direction> MakeDirection(const std::vector<PIX*>& pyramid, double turn) {
    auto direction = std::make_unique<Direction>();
    direction->turn = turn;
    const l_int32 width = pixGetWidth(pyramid[0]), height = pixGetHeight(pyramid[0]);
    PixPtr grayPage;
    for (const auto& [toPage, level] : SearchedLevels(pyramid, grayPage)) {
        if (turn == 0) {
            direction->levels.push_back(Direction::Level{toPage, nullptr, StrokeHat(level, kGreyClosing)});
            continue;
        }
        TurnedFrame& frame = direction->frame;
        frame.turn = turn;
        frame.pageCentreX = (width - 1) / 2.0;
        frame.pageCentreY = (height - 1) / 2.0;
        const double c = std::abs(std::cos(turn)), s = std::abs(std::sin(turn));
        const double turnedWidth = width * c + height * s, turnedHeight = width * s + height * c;
        frame.turnedCentreX = (turnedWidth - 1) / 2;
        frame.turnedCentreY = (turnedHeight - 1) / 2;
        PixPtr turned = TurnLevel(level, toPage, frame, turnedWidth, turnedHeight);
        for (double scale = toPage; turned && std::min(pixGetWidth(turned.get()), pixGetHeight(turned.get())) >= 24;
             scale *= 2) {
            PixPtr next = HalveToGray(turned.get());
            StrokeHat hat(turned.get(), kGreyClosing);
            direction->levels.push_back(Direction::Level{scale, std::move(turned), std::move(hat)});
            turned = std::move(next);
        }
        break;
    }
    return direction;
}

// Strokes turned by -turn (radians, clockwise) about their middle so that
// lines at `turn` on the page lie along the rows, the whole page kept. Each
// stroke pixel is moved to the nearest pixel of the turned image, which costs
// only as much as there are strokes; the few pixels no stroke pixel lands on
// lie within a row of stroke pixels, where FindPieces' closing along the rows
// fills them.
PixPtr TurnStrokes(PIX* ink, double turn) {
    const l_int32 width = pixGetWidth(ink), height = pixGetHeight(ink), wpl = pixGetWpl(ink);
    const double c = std::cos(turn), s = std::sin(turn);
    const auto outWidth = static_cast<l_int32>(std::ceil(std::abs(c) * width + std::abs(s) * height)) + 2;
    const auto outHeight = static_cast<l_int32>(std::ceil(std::abs(s) * width + std::abs(c) * height)) + 2;
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    double tx = (outWidth - 1) / 2.0, ty = (outHeight - 1) / 2.0;
    const l_uint32* data = pixGetData(ink);
    // Only the turned box of the strokes is kept, with room for the
    // closing along the rows: the white around them costs nothing then.
    l_int32 top = height, bottom = -1, left = width, right = -1;
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* row = data + y * wpl;
        for (l_int32 word = 0; word < wpl; ++word)
            if (row[word] != 0) {
                top = std::min(top, y);
                bottom = y;
                left = std::min(left, word * 32 + __builtin_clz(row[word]));
                right = std::max(right, std::min(width - 1, word * 32 + 31 - __builtin_ctz(row[word])));
            }
    }
    if (bottom < 0) return PixPtr(pixCreate(1, 1, 1));
    double lowU = 1e30, lowV = 1e30, highU = -1e30, highV = -1e30;
    for (const l_int32 x : {left, right})
        for (const l_int32 y : {top, bottom}) {
            const double u = tx + c * (x - cx) + s * (y - cy), v = ty - s * (x - cx) + c * (y - cy);
            lowU = std::min(lowU, u);
            highU = std::max(highU, u);
            lowV = std::min(lowV, v);
            highV = std::max(highV, v);
        }
    constexpr double kRoom = 2 * kLineClosing;
    const double shiftU = std::max(0.0, std::floor(lowU - kRoom)), shiftV = std::max(0.0, std::floor(lowV - kRoom));
    tx -= shiftU;
    ty -= shiftV;
    const l_int32 keptWidth = std::min(outWidth, static_cast<l_int32>(std::ceil(highU - shiftU + kRoom)) + 1);
    const l_int32 keptHeight = std::min(outHeight, static_cast<l_int32>(std::ceil(highV - shiftV + kRoom)) + 1);
    PixPtr out(pixCreate(std::max(1, keptWidth), std::max(1, keptHeight), 1));
    if (!out) return out;
    l_uint32* target = pixGetData(out.get());
    const l_int32 outWpl = pixGetWpl(out.get());
    for (l_int32 y = top; y <= bottom; ++y) {
        const l_uint32* row = data + y * wpl;
        // Where pixel x of the row goes: (rowX + c x, rowY - s x), plus a half for rounding.
        const double rowX = tx - c * cx + s * (y - cy) + 0.5, rowY = ty + s * cx + c * (y - cy) + 0.5;
        for (l_int32 word = 0; word < wpl; ++word) {
            l_uint32 bits = row[word];
            while (bits != 0) {
                const int bit = __builtin_clz(bits);
                bits &= ~(0x80000000u >> bit);
                const l_int32 x = word * 32 + bit;
                if (x >= width) break;
                const double u = rowX + c * x, v = rowY - s * x;
                if (!(u >= 0 && v >= 0)) continue;
                const auto i = static_cast<l_int32>(u), j = static_cast<l_int32>(v);
                if (i < keptWidth && j < keptHeight) SET_DATA_BIT(target + j * outWpl, i);
            }
        }
    }
    return out;
}

// Roomier limits than any search's: a piece a turned search could find, seen
// on the upright strokes turned instead of on the turned page's own strokes
// (which differ by a pixel here and there), still passes them. Pieces
// thicker than a line are kept too, for ShowsZone to judge as blocks.
constexpr double kRoomyThickness = kMaxThickness + 3.0;
constexpr double kLinesInABlock = 4;
const PieceLimits kRoomyLimits = [] {
    PieceLimits limits;
    limits.maxAngle = kMaxAngle + 1.5 * std::numbers::pi / 180.0;
    limits.minThickness = kMinThickness - 1.0;
    limits.maxThickness = kLinesInABlock * kRoomyThickness;
    limits.minElongation = kMinFaintPieceElongation - 1.0;
    limits.maxElongation = 2 * kMaxElongation;
    limits.solidity = 0.4;
    return limits;
}();

// Whether pieces found by the roomy limits on a level (toPage page pixels a
// pixel) may be what a search takes for a zone: pieces that join into two
// bands that lie as two of a zone's lines do, every limit a search sets
// loosened; or a block of a few lines' thickness as elongated as a card's
// three lines together. (Strokes turned with the page, not turned after,
// may touch from line to line where the zone's lines lie close: the lines
// are one component then. A turned page's pyramid may also hold a level
// coarser than the upright's coarsest, where lines too thick for it fit.)
bool ShowsZone(std::vector<LineBand> pieces, double toPage) {
    constexpr double kBlockElongation = 5;
    if (std::any_of(pieces.begin(), pieces.end(), [&](const LineBand& piece) {
            return piece.thickness > kRoomyThickness * toPage &&
                   piece.end - piece.start >= kBlockElongation * piece.thickness;
        }))
        return true;
    std::erase_if(pieces, [&](const LineBand& piece) { return piece.thickness > kRoomyThickness * toPage; });
    JoinLimits roomy;
    roomy.angle = 2 * kJoinAngle;
    roomy.offset = 1.5 * kJoinOffset;
    roomy.gap = 1.25 * kJoinGap;
    roomy.overlap = 3;
    JoinPieces(pieces, roomy);
    std::erase_if(pieces, [](const LineBand& band) {
        const double elongation = (band.end - band.start) / band.thickness;
        return elongation < 0.8 * kMinElongation || elongation > 2 * kMaxElongation;
    });
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (std::size_t j = 0; j < pieces.size(); ++j)
            if (i != j && RoughlyPaired(pieces[i], pieces[j])) return true;
    return false;
}

}  // namespace

// The upright levels' strokes at every contrast, made once for a page.
namespace {

// Glare strokes hold the faint ones, and those the usual ones, but more ink
// may join a piece of a line to ink that is none: all three are looked at,
// the fullest first.
constexpr StrokeContrast kCheckedContrasts[] = {StrokeContrast::Glare, StrokeContrast::Faint, StrokeContrast::Usual};
constexpr std::size_t kContrastCount = std::size(kCheckedContrasts);

}  // namespace

// The upright levels the upright search looks at (as MakeDirection picks
// them), each with its top-hat and strokes made when first asked for: a
// direction that shows a zone early spares the rest.
struct TurnCheck::Strokes {
    struct Level {
        double toPage = 1;
        PIX* gray = nullptr;
        std::optional<StrokeHat> hat;
        PixPtr ink[kContrastCount];
        bool made[kContrastCount] = {};
    };
    PixPtr grayPage;  // level 0 of a colour page, in grey
    std::vector<Level> levels;

    explicit Strokes(const std::vector<PIX*>& pyramid) {
        for (const auto& [toPage, level] : SearchedLevels(pyramid, grayPage))
            levels.push_back(Level{toPage, level, std::nullopt, {}, {}});
    }

    // The strokes of a level at kCheckedContrasts[contrast]; null when they
    // cannot be made. As the glare search does, each level's glare strokes
    // keep the finer level's.
    PIX* Ink(std::size_t index, std::size_t contrast) {
        Level& level = levels[index];
        if (!level.made[contrast]) {
            level.made[contrast] = true;
            if (!level.hat) level.hat.emplace(level.gray, kGreyClosing);
            level.ink[contrast] = level.hat->Strokes(kCheckedContrasts[contrast]);
            PIX* ink = level.ink[contrast].get();
            if (ink != nullptr && kCheckedContrasts[contrast] == StrokeContrast::Glare && index > 0) {
                PIX* finer = Ink(index - 1, contrast);
                PixPtr carried(finer == nullptr ? nullptr : pixReduceRankBinary2(finer, 1, nullptr));
                if (carried)
                    pixRasterop(ink, 0, 0, pixGetWidth(ink), pixGetHeight(ink), PIX_SRC | PIX_DST, carried.get(), 0, 0);
                else
                    level.ink[contrast].reset();
            }
        }
        return level.ink[contrast].get();
    }
};

TurnCheck::TurnCheck(const std::vector<PIX*>& pyramid) : pyramid_(pyramid) {}
TurnCheck::~TurnCheck() = default;

bool TurnCheck::MayHoldLines(double turn) {
    if (!strokes_) strokes_ = std::make_unique<Strokes>(pyramid_);
    if (strokes_->levels.empty()) return true;
    for (std::size_t index = 0; index < strokes_->levels.size(); ++index)
        for (std::size_t contrast = 0; contrast < kContrastCount; ++contrast) {
            PIX* ink = strokes_->Ink(index, contrast);
            if (ink == nullptr) return true;
            const PixPtr turned = TurnStrokes(ink, turn);
            if (!turned) return true;
            const double toPage = strokes_->levels[index].toPage;
            if (ShowsZone(FindPieces(turned.get(), toPage, kRoomyLimits), toPage)) return true;
        }
    return false;
}

LineBand Reversed(const LineBand& band) {
    LineBand reversed = band;
    reversed.angle = band.angle + std::numbers::pi;
    reversed.start = -band.end;
    reversed.end = -band.start;
    return reversed;
}

std::vector<ZoneCandidate> LocateZoneCandidates(const std::vector<PIX*>& pyramid, int maxCandidates, double turn,
                                                StrokeContrast contrast, LocatorCache* cache) {
    std::vector<ZoneCandidate> candidates;
    if (pyramid.empty()) return candidates;
    std::unique_ptr<Direction> own;
    Direction* direction = nullptr;
    if (cache != nullptr && cache->direction_ && cache->direction_->turn == turn) {
        direction = cache->direction_.get();
    } else {
        own = MakeDirection(pyramid, turn);
        direction = own.get();
        if (cache != nullptr) cache->direction_ = std::move(own);
    }
    // A glare hides part of a zone's lines, never all of them: what it leaves
    // shows at least a long piece of a line at the faint contrast. A direction
    // without one (most directions but the print's on a page without a zone)
    // is not looked at under a glare.
    if (contrast == StrokeContrast::Glare) {
        if (!direction->faintPieces) {
            bool pieces = false;
            for (const Direction::Level& level : direction->levels) {
                const PixPtr ink = level.hat.Strokes(StrokeContrast::Faint);
                FindBands(ink.get(), level.toPage, StrokeContrast::Faint, pieces);
                if (pieces) break;
            }
            direction->faintPieces = pieces;
        }
        if (!*direction->faintPieces) return candidates;
    }
    std::vector<LineBand> bands;
    bool pieces = false;
    // Halving a page fades thin strokes; under a glare, whose print has little
    // contrast left, they fade below any threshold on the coarser levels, where
    // the characters of a large zone line come close enough to be closed into
    // one band. At that contrast each level keeps the strokes marked on the
    // finer one below it, too.
    PixPtr finer;
    for (const Direction::Level& level : direction->levels) {
        PixPtr ink = level.hat.Strokes(contrast);
        if (ink && finer && contrast == StrokeContrast::Glare) {
            PixPtr carried(pixReduceRankBinary2(finer.get(), 1, nullptr));
            if (carried)
                pixRasterop(ink.get(), 0, 0, pixGetWidth(ink.get()), pixGetHeight(ink.get()), PIX_SRC | PIX_DST,
                            carried.get(), 0, 0);
        }
        std::vector<LineBand> found = FindBands(ink.get(), level.toPage, contrast, pieces);
        finer = std::move(ink);
        if (turn != 0)
            for (LineBand& band : found) {
                direction->frame.Back(band.centerX, band.centerY, band.centerX, band.centerY);
                band.angle += turn;
            }
        bands.insert(bands.end(), found.begin(), found.end());
    }
    if (contrast == StrokeContrast::Faint) direction->faintPieces = pieces;

    std::vector<std::vector<double>> pairs(bands.size(), std::vector<double>(bands.size(), 0.0));
    for (std::size_t i = 0; i < bands.size(); ++i)
        for (std::size_t j = 0; j < bands.size(); ++j) {
            if (i == j) continue;
            const double score = PairScore(bands[i], bands[j]);
            pairs[i][j] = score;
            if (score <= 0) continue;
            candidates.push_back(ZoneCandidate{{bands[i], bands[j]}, score});
        }
    // Three lines at even spacing are a card's zone; they rank above the pairs in them.
    for (std::size_t i = 0; i < bands.size(); ++i)
        for (std::size_t j = 0; j < bands.size(); ++j) {
            if (pairs[i][j] <= 0) continue;
            for (std::size_t k = 0; k < bands.size(); ++k) {
                if (k == i || pairs[j][k] <= 0) continue;
                const double first = Spacing(bands[i], bands[j]), second = Spacing(bands[j], bands[k]);
                if (std::abs(first - second) > 0.2 * std::max(first, second)) continue;
                candidates.push_back(
                    ZoneCandidate{{bands[i], bands[j], bands[k]}, 1.0 + (pairs[i][j] + pairs[j][k]) / 2});
            }
        }
    std::sort(candidates.begin(), candidates.end(),
              [](const ZoneCandidate& a, const ZoneCandidate& b) { return a.score > b.score; });
    // The same zone is found on neighbouring levels; keep the best of each place.
    std::vector<ZoneCandidate> distinct;
    for (const ZoneCandidate& candidate : candidates) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const ZoneCandidate& kept) {
            return kept.lines.size() == candidate.lines.size() &&
                   std::hypot(kept.lines[0].centerX - candidate.lines[0].centerX,
                              kept.lines[0].centerY - candidate.lines[0].centerY) < kept.lines[0].thickness;
        });
        if (!seen) distinct.push_back(candidate);
        if (static_cast<int>(distinct.size()) >= maxCandidates) break;
    }
    return distinct;
}

}  // namespace tescaro::reader
