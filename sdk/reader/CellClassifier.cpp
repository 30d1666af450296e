#include "sdk/reader/CellClassifier.h"

#include <algorithm>
#include <cmath>

namespace tescaro::reader {
namespace {

constexpr int kShift = 2;  // offsets tried each way, in model pixels

// Calibration of correlations into probabilities: p(c) is proportional to
// exp(kSharpness * correlation(c)), and a "none of them" outcome with
// correlation kRejectLevel takes its share, spread evenly over all characters.
constexpr double kSharpness = 40.0;
constexpr double kRejectLevel = 0.55;

// Eight running sums, so the compiler can keep them in one vector register
// without reordering a single sum.
float Dot(const float* a, const float* b, std::size_t size) {
    float sums[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8)
        for (std::size_t lane = 0; lane < 8; ++lane) sums[lane] += a[i + lane] * b[i + lane];
    float total = 0;
    for (; i < size; ++i) total += a[i] * b[i];
    for (float sum : sums) total += sum;
    return total;
}

}  // namespace

std::vector<CellMatch> CellClassifier::Match(const Strip& strip, int firstColumn, int baselineRow, int cells) const {
    constexpr int kWidth = CellGeometry::kCellWidth, kHeight = CellGeometry::kCellHeight;
    constexpr auto kArea = static_cast<std::size_t>(kWidth * kHeight);
    const int topRow = baselineRow - CellGeometry::kBaselineRow;
    std::vector<CellMatch> matches(static_cast<std::size_t>(std::max(cells, 0)));
    std::vector<float> patch(kArea);

    for (int cell = 0; cell < cells; ++cell) {
        CellMatch& match = matches[static_cast<std::size_t>(cell)];
        match.correlation.fill(-1.f);
        for (int dy = -kShift; dy <= kShift; ++dy)
            for (int dx = -kShift; dx <= kShift; ++dx) {
                const int left = firstColumn + cell * kWidth + dx, top = topRow + dy;
                double sum = 0, squares = 0;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const int sx = left + x, sy = top + y;
                        const float v = sx >= 0 && sy >= 0 && sx < strip.width && sy < strip.height ? strip.At(sx, sy) : 0.f;
                        patch[static_cast<std::size_t>(y * kWidth + x)] = v;
                        sum += static_cast<double>(v);
                        squares += static_cast<double>(v) * static_cast<double>(v);
                    }
                const double variance = squares - sum * sum / static_cast<double>(kArea);
                if (variance <= 1e-6) continue;  // blank: correlates with nothing
                const auto inverseNorm = static_cast<float>(1 / std::sqrt(variance));
                // The models are zero-mean, so the patch's mean drops out of the product.
                for (std::size_t m = 0; m < kZoneAlphabetSize; ++m) {
                    const float dot = Dot(models_.Models()[m].normalized.data(), patch.data(), kArea);
                    match.correlation[m] = std::max(match.correlation[m], dot * inverseNorm);
                }
            }
        match.best = *std::max_element(match.correlation.begin(), match.correlation.end());
    }
    return matches;
}

CellScores CellClassifier::Calibrate(const CellMatch& match) {
    CellScores scores;
    const double top = std::max<double>(match.best, kRejectLevel);
    double total = 0;
    std::array<double, kZoneAlphabetSize> weights{};
    for (std::size_t i = 0; i < kZoneAlphabetSize; ++i) {
        weights[i] = std::exp(kSharpness * (static_cast<double>(match.correlation[i]) - top));
        total += weights[i];
    }
    const double reject = std::exp(kSharpness * (kRejectLevel - top));
    total += reject;
    for (std::size_t i = 0; i < kZoneAlphabetSize; ++i)
        scores.score[i] = static_cast<float>((weights[i] + reject / kZoneAlphabetSize) / total);
    return scores;
}

}  // namespace tescaro::reader
