#include "sdk/reader/CellClassifier.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// How a line's ink stands against the models of the characters it was read
// as: its height, weight and shift (MeasureShape), and its baseline along it
// (MeasureDrift).
namespace tescaro::reader {
namespace {

constexpr int kWidth = CellGeometry::kCellWidth, kHeight = CellGeometry::kCellHeight;

// The heights and shifts the row profile is fitted over.
constexpr double kLeastScale = 0.8, kMostScale = 1.25, kScaleStep = 0.01, kCoarseScaleStep = 0.03;
constexpr double kMostShift = 2, kShiftStep = 0.25, kCoarseShiftStep = 0.5;

// A line's baseline is measured over blocks of this many cells; a block with
// less than kLeastBlockInk of the models' ink for its characters tells nothing.
constexpr int kDriftBlock = 6;
constexpr double kLeastBlockInk = 0.25;
// The rows a block's baseline is looked for over, either way, and the step.
constexpr double kMostDrift = 8, kDriftStep = 0.25;
// A block this far off the fitted baseline is left out of the fit; at least
// this share of the line's cells must be in blocks on it.
constexpr double kDriftOutlier = 1.5;
constexpr double kLeastOnBaseline = 0.75;

// How well a line's ink per strip row matches the models' per model row
// (kHeight values) stretched by `scale` about the baseline and moved `shift`
// rows down, sampled at the strip's row centres (linear between model row
// centres): their product over the norm of the models' profile.
double ProfileFit(const std::vector<double>& lineInk, const std::vector<double>& modelInk, int baselineRow,
                  double scale, double shift) {
    const auto modelAt = [&](double row) {  // row in model pixels, centres at integers
        const double floorRow = std::floor(row);
        const double part = row - floorRow;
        const auto at = [&](double r) { return r < 0 || r >= kHeight ? 0.0 : modelInk[static_cast<std::size_t>(r)]; };
        return (1 - part) * at(floorRow) + part * at(floorRow + 1);
    };
    double product = 0, squares = 0;
    for (std::size_t y = 0; y < lineInk.size(); ++y) {
        const double value =
            modelAt(CellGeometry::kBaselineRow + (static_cast<double>(y) + 0.5 - baselineRow - shift) / scale - 0.5);
        product += value * lineInk[y];
        squares += value * value;
    }
    return squares > 0 ? product / std::sqrt(squares) : 0.0;
}

// The same at the models' height (scale 1), where every strip row falls the
// same way between two model rows: only the rows the models' profile covers
// are visited. Every block of a line read pays for it.
double ShiftFit(const std::vector<double>& lineInk, const std::vector<double>& modelInk, int baselineRow,
                double shift) {
    // Strip row y samples model row y + offset.
    const double offset = CellGeometry::kBaselineRow - baselineRow - shift;
    const double floorOffset = std::floor(offset);
    const double part = offset - floorOffset;
    const int whole = static_cast<int>(floorOffset);
    const int rows = static_cast<int>(lineInk.size());
    const auto at = [&](int r) { return r < 0 || r >= kHeight ? 0.0 : modelInk[static_cast<std::size_t>(r)]; };
    double product = 0, squares = 0;
    for (int y = std::max(-whole - 1, 0); y < std::min(kHeight - whole, rows); ++y) {
        const double value = (1 - part) * at(y + whole) + part * at(y + whole + 1);
        product += value * lineInk[static_cast<std::size_t>(y)];
        squares += value * value;
    }
    return squares > 0 ? product / std::sqrt(squares) : 0.0;
}

// The index of the model a cell matched best.
std::size_t BestModel(const CellMatch& match) {
    return static_cast<std::size_t>(std::max_element(match.correlation.begin(), match.correlation.end()) -
                                    match.correlation.begin());
}

// A block of a line's cells: the strip column of its middle, the rows its
// glyphs' baseline stands below baselineRow, and its cells.
struct Block {
    double middle = 0, shift = 0, weight = 0;
};

// Each block's baseline: the shift of the models' row profile, for the
// characters its cells were read as (their row ink in rowInk), that fits the
// block's ink best, added to `blocks`; false when the glyphs of a block stand
// so far off that they run out of the strip.

bool BlockBaselines(const Strip& strip, int firstColumn, int baselineRow, const std::vector<CellMatch>& matches,
                    const std::vector<double>& rowInk, std::vector<Block>& blocks) {
    const int cells = static_cast<int>(matches.size());
    std::vector<double> blockInk(static_cast<std::size_t>(std::max(strip.height, 0)));
    std::vector<double> modelInk(static_cast<std::size_t>(kHeight));
    for (int start = 0; start < cells; start += kDriftBlock) {
        const int end = std::min(start + kDriftBlock, cells);
        std::fill(blockInk.begin(), blockInk.end(), 0.0);
        std::fill(modelInk.begin(), modelInk.end(), 0.0);
        const int from = std::max(firstColumn + start * kWidth, 0);
        const int to = std::min(firstColumn + end * kWidth, strip.width);
        for (int y = 0; y < strip.height && from < to; ++y) {
            const auto row = strip.darkness.begin() + y * strip.width;
            blockInk[static_cast<std::size_t>(y)] = static_cast<double>(std::accumulate(row + from, row + to, 0.f));
        }
        for (int cell = start; cell < end; ++cell) {
            const std::size_t best = BestModel(matches[static_cast<std::size_t>(cell)]);
            for (std::size_t y = 0; y < modelInk.size(); ++y) modelInk[y] += rowInk[best * kHeight + y];
        }
        const double ink = std::accumulate(blockInk.begin(), blockInk.end(), 0.0);
        const double expected = std::accumulate(modelInk.begin(), modelInk.end(), 0.0);
        if (expected <= 0 || ink < kLeastBlockInk * expected) continue;
        Block block;
        block.middle = firstColumn + (start + end) * kWidth / 2.0;
        block.weight = end - start;
        // Whole rows first, then finer steps around the best: the fit is
        // smooth, and every line read pays for it.
        double bestFit = -1;
        const auto search = [&](double lowest, double highest, double step) {
            for (double shift = lowest; shift <= highest + 1e-9; shift += step) {
                const double fit = ShiftFit(blockInk, modelInk, baselineRow, shift);
                if (fit > bestFit) {
                    bestFit = fit;
                    block.shift = shift;
                }
            }
        };
        search(-kMostDrift, kMostDrift, 1);
        const double coarse = block.shift;
        search(std::max(coarse - 1 + kDriftStep, -kMostDrift), std::min(coarse + 1 - kDriftStep, kMostDrift),
               kDriftStep);
        // Glyphs further off than that run out of the strip: the line is not
        // where the strip was laid, and no straightening brings it back.
        if (std::abs(block.shift) >= kMostDrift - 1e-9) return false;
        blocks.push_back(block);
    }
    return true;
}

// A straight baseline through the blocks (`middle` the middle of the line's
// cells); none when too few blocks lie near one.
CellClassifier::Drift FitBaseline(const std::vector<Block>& blocks, double middle) {
    using Drift = CellClassifier::Drift;
    // First the median of the slopes between pairs of blocks and the median
    // of the offsets that leaves, which a few blocks far off (a word printed
    // next to the line, cells misread) do not move; then fitted to the
    // blocks near that.
    const auto median = [](std::vector<double>& values) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> values;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t j = i + 1; j < blocks.size(); ++j)
            values.push_back((blocks[j].shift - blocks[i].shift) / (blocks[j].middle - blocks[i].middle));
    Drift drift;
    drift.slope = median(values);
    values.clear();
    for (const Block& block : blocks) values.push_back(block.shift - drift.slope * (block.middle - middle));
    drift.atMiddle = median(values);
    std::vector<bool> used(blocks.size());
    const auto markNear = [&] {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            used[i] =
                std::abs(blocks[i].shift - drift.atMiddle - drift.slope * (blocks[i].middle - middle)) < kDriftOutlier;
    };
    markNear();
    double weights = 0, meanX = 0, meanShift = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (used[i]) {
            weights += blocks[i].weight;
            meanX += blocks[i].weight * blocks[i].middle;
            meanShift += blocks[i].weight * blocks[i].shift;
        }
    if (weights <= 0) return {};
    meanX /= weights;
    meanShift /= weights;
    double across = 0, squares = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (used[i]) {
            across += blocks[i].weight * (blocks[i].middle - meanX) * (blocks[i].shift - meanShift);
            squares += blocks[i].weight * (blocks[i].middle - meanX) * (blocks[i].middle - meanX);
        }
    if (squares <= 0) return {};
    drift.slope = across / squares;
    drift.atMiddle = meanShift + drift.slope * (middle - meanX);
    markNear();
    // The glyphs of a zone line stand on one baseline; blocks that do not
    // (ink that is no line of glyphs, a line read wrongly) tell no drift.
    double inside = 0, all = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        all += blocks[i].weight;
        if (used[i]) inside += blocks[i].weight;
    }
    if (inside < kLeastOnBaseline * all) return {};
    return drift;
}

}  // namespace

CellClassifier::Drift CellClassifier::MeasureDrift(const Strip& strip, int firstColumn, int baselineRow,
                                                   const std::vector<CellMatch>& matches) const {
    std::vector<Block> blocks;
    if (!BlockBaselines(strip, firstColumn, baselineRow, matches, normal_.rowInk, blocks)) return {};
    if (blocks.size() < 2) return {};
    const int cells = static_cast<int>(matches.size());
    return FitBaseline(blocks, firstColumn + cells * kWidth / 2.0);
}

CellClassifier::LineShape CellClassifier::MeasureShape(const Strip& strip, int firstColumn, int baselineRow,
                                                       const std::vector<CellMatch>& matches, Weight weight) const {
    const ModelSet& set = Set(weight);
    // The ink per strip row over the line's cells, and per model row over the
    // models of the characters read.
    std::vector<double> lineInk(static_cast<std::size_t>(std::max(strip.height, 0)), 0.0);
    const int from = std::max(firstColumn, 0);
    const int to = std::min(firstColumn + static_cast<int>(matches.size()) * kWidth, strip.width);
    for (int y = 0; y < strip.height; ++y)
        for (int x = from; x < to; ++x) lineInk[static_cast<std::size_t>(y)] += static_cast<double>(strip.At(x, y));
    std::vector<double> modelInk(static_cast<std::size_t>(kHeight), 0.0);
    for (const CellMatch& match : matches) {
        const std::size_t best = BestModel(match);
        for (std::size_t y = 0; y < modelInk.size(); ++y) modelInk[y] += set.rowInk[best * kHeight + y];
    }
    const double lineTotal = std::accumulate(lineInk.begin(), lineInk.end(), 0.0);
    const double modelTotal = std::accumulate(modelInk.begin(), modelInk.end(), 0.0);
    LineShape shape;
    if (lineTotal <= 0 || modelTotal <= 0) return shape;

    // The stretch and shift of the models' row profile that match the line's best.
    const auto fitAt = [&](double scale, double shift) {
        return ProfileFit(lineInk, modelInk, baselineRow, scale, shift);
    };
    // A coarse grid first, then a fine one around its best point: the fit
    // is smooth in both, and every line read pays for it.
    double bestFit = -1;
    const auto search = [&](double fromScale, double toScale, double scaleStep, double fromShift, double toShift,
                            double shiftStep) {
        for (double scale = fromScale; scale <= toScale + 1e-9; scale += scaleStep)
            for (double shift = fromShift; shift <= toShift + 1e-9; shift += shiftStep) {
                const double fit = fitAt(scale, shift);
                if (fit > bestFit) {
                    bestFit = fit;
                    shape.scale = scale;
                    shape.shift = shift;
                }
            }
    };
    search(kLeastScale, kMostScale, kCoarseScaleStep, -kMostShift, kMostShift, kCoarseShiftStep);
    const double coarseScale = shape.scale, coarseShift = shape.shift;
    search(coarseScale - kCoarseScaleStep, coarseScale + kCoarseScaleStep, kScaleStep, coarseShift - kCoarseShiftStep,
           coarseShift + kCoarseShiftStep, kShiftStep);
    shape.inkRatio = lineTotal / (modelTotal * shape.scale);
    return shape;
}

}  // namespace tescaro::reader
