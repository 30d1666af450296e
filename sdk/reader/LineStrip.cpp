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

}  // namespace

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

namespace {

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

}  // namespace tescaro::reader
