#include "sdk/reader/ZoneLocator.h"

#include "sdk/common/Pix.h"
#include "sdk/reader/DarkStrokes.h"
#include "sdk/reader/PagePyramid.h"

#include <algorithm>
#include <cmath>

namespace tescaro::reader {
namespace {

// The locator works on a pyramid of halved pages. On each level it looks for
// zone lines whose characters are a few pixels high, so that every zone from
// small to large falls into one level's range, and the work is done where the
// page is small. The band thickness window of a level, in level pixels:
constexpr double kMinThickness = 3.5;
constexpr double kMaxThickness = 15.0;
// A zone line is 44 cells long and about one cell high (OCR-B caps are 0.98 of
// the pitch, digits 1.07), so the band is about 42 times as long as it is thick.
constexpr double kMinElongation = 18.0;
constexpr double kMaxElongation = 90.0;
constexpr double kMaxAngle = 15.0 * 3.14159265358979 / 180.0;
// The closing kernels: the grey closing must be wider than a stroke, the
// horizontal one wider than the gap between characters (a third of a character).
constexpr int kGreyClosing = 9;
constexpr int kLineClosing = 9;

std::vector<LineBand> FindBands(PIX* level, double toPage) {
    std::vector<LineBand> bands;
    PixPtr ink = FindDarkStrokes(level, kGreyClosing);
    if (!ink) return bands;
    PixPtr lines(pixCloseSafeBrick(nullptr, ink.get(), kLineClosing, 1));
    if (!lines) return bands;

    // Only components at least as wide as the shortest possible zone line.
    const auto minWidth = static_cast<l_int32>(kMinThickness * kMinElongation * 0.8);
    l_int32 changed = 0;
    PixPtr wide(pixSelectBySize(lines.get(), minWidth, 0, 8, L_SELECT_WIDTH, L_SELECT_IF_GTE, &changed));
    if (!wide) return bands;
    PIXA* parts = nullptr;
    BOXA* boxes = pixConnComp(wide.get(), &parts, 8);
    boxaDestroy(&boxes);
    if (parts == nullptr) return bands;

    const l_int32 count = pixaGetCount(parts);
    for (l_int32 i = 0; i < count; ++i) {
        l_int32 bx = 0, by = 0, bw = 0, bh = 0;
        pixaGetBoxGeometry(parts, i, &bx, &by, &bw, &bh);
        PixPtr part(pixaGetPix(parts, i, L_CLONE));
        if (!part) continue;
        const l_uint32* data = pixGetData(part.get());
        const l_int32 wpl = pixGetWpl(part.get());
        double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (l_int32 y = 0; y < bh; ++y) {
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
        if (n < 20) continue;
        const double mx = sx / n, my = sy / n;
        const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
        const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
        const double spread = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
        const double along = (cxx + cyy) / 2 + spread, across = (cxx + cyy) / 2 - spread;
        const double length = std::sqrt(12 * along), thickness = std::sqrt(12 * std::max(across, 0.0));
        if (std::abs(angle) > kMaxAngle || thickness < kMinThickness || thickness > kMaxThickness) continue;
        const double elongation = length / thickness;
        if (elongation < kMinElongation || elongation > kMaxElongation) continue;
        if (n < 0.55 * length * thickness) continue;  // a solid band, not a frame or a curve

        const double ux = std::cos(angle), uy = std::sin(angle);
        double low = 1e9, high = -1e9;
        for (l_int32 y = 0; y < bh; ++y) {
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
    pixaDestroy(&parts);
    return bands;
}

// How well two bands fit the two lines of a zone, 0 when not at all.
double PairScore(const LineBand& upper, const LineBand& lower) {
    if (std::abs(upper.angle - lower.angle) > 3.0 * 3.14159265358979 / 180.0) return 0;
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
           (elongation > 30 && elongation < 60 ? 0.2 : 0.0);
}

}  // namespace

std::vector<ZoneCandidate> LocateZoneCandidates(const std::vector<PIX*>& pyramid, int maxCandidates) {
    std::vector<ZoneCandidate> candidates;
    if (pyramid.empty()) return candidates;
    const l_int32 width = pixGetWidth(pyramid[0]), height = pixGetHeight(pyramid[0]);
    // Level 0 only for small pages: on a large one a zone whose characters are
    // under 8 pixels high could not be read anyway.
    std::vector<LineBand> bands;
    double toPage = 1;
    PixPtr grayPage;
    for (std::size_t index = 0; index < pyramid.size(); ++index, toPage *= 2) {
        PIX* level = pyramid[index];
        if (index == 0 && std::max(width, height) > 1400) continue;
        if (index == 0 && level != nullptr && pixGetDepth(level) == 32) {
            grayPage = GrayCopy(level);
            level = grayPage.get();
        }
        if (level == nullptr || pixGetDepth(level) != 8 || pixGetColormap(level) != nullptr) continue;
        if (std::min(pixGetWidth(level), pixGetHeight(level)) < 24) break;
        std::vector<LineBand> found = FindBands(level, toPage);
        bands.insert(bands.end(), found.begin(), found.end());
    }

    for (std::size_t i = 0; i < bands.size(); ++i)
        for (std::size_t j = 0; j < bands.size(); ++j) {
            if (i == j) continue;
            const double score = PairScore(bands[i], bands[j]);
            if (score <= 0) continue;
            ZoneCandidate candidate;
            candidate.lines[0] = bands[i];
            candidate.lines[1] = bands[j];
            candidate.score = score;
            candidates.push_back(candidate);
        }
    std::sort(candidates.begin(), candidates.end(),
              [](const ZoneCandidate& a, const ZoneCandidate& b) { return a.score > b.score; });
    // The same zone is found on neighbouring levels; keep the best of each place.
    std::vector<ZoneCandidate> distinct;
    for (const ZoneCandidate& candidate : candidates) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const ZoneCandidate& kept) {
            return std::hypot(kept.lines[0].centerX - candidate.lines[0].centerX,
                              kept.lines[0].centerY - candidate.lines[0].centerY) < kept.lines[0].thickness;
        });
        if (!seen) distinct.push_back(candidate);
        if (static_cast<int>(distinct.size()) >= maxCandidates) break;
    }
    return distinct;
}

}  // namespace tescaro::reader
