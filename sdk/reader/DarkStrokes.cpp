#include "sdk/reader/DarkStrokes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tescaro::reader {
namespace {

// A page padded by `half` pixels on every side, edges repeated, so that
// windows never leave the buffer and the border neither darkens nor brightens.
struct Padded {
    int width = 0, height = 0, half = 0;  // width and height include the padding
    std::vector<std::uint8_t> pixels;
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }

    void RepeatEdges() {
        for (int y = half; y < height - half; ++y) {
            std::uint8_t* row = Row(y);
            std::fill(row, row + half, row[half]);
            std::fill(row + width - half, row + width, row[width - half - 1]);
        }
        for (int y = 0; y < half; ++y) {
            std::copy_n(Row(half), width, Row(y));
            std::copy_n(Row(height - half - 1), width, Row(height - 1 - y));
        }
    }
};

// Extreme over a window of `size` pixels centred on each pixel, along rows and
// then along columns. A window of 2^n is built by doubling (each pass runs
// over whole contiguous rows, which the compiler vectorises), and a window of
// any size from two overlapping windows of the largest power of two in it.
template <typename Pick>
void WindowExtreme(Padded& image, int size, Pick pick) {
    int power = 1;
    while (power * 2 <= size) power *= 2;
    const int half = size / 2;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(image.width));
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.Row(y);
        std::copy_n(row, image.width, buffer.begin());
        for (int length = 1; length < power; length *= 2)
            for (int x = 0; x + length < image.width; ++x)
                buffer[static_cast<std::size_t>(x)] = pick(buffer[static_cast<std::size_t>(x)], buffer[static_cast<std::size_t>(x + length)]);
        for (int x = 0; x + size <= image.width; ++x)
            row[x + half] = pick(buffer[static_cast<std::size_t>(x)], buffer[static_cast<std::size_t>(x + size - power)]);
    }
    std::vector<std::uint8_t> columns(image.pixels);
    const auto column = [&](int y) { return columns.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width); };
    for (int length = 1; length < power; length *= 2)
        for (int y = 0; y + length < image.height; ++y) {
            std::uint8_t* to = column(y);
            const std::uint8_t* below = column(y + length);
            for (int x = 0; x < image.width; ++x) to[x] = pick(to[x], below[x]);
        }
    for (int y = 0; y + size <= image.height; ++y) {
        std::uint8_t* to = image.Row(y + half);
        const std::uint8_t* a = column(y);
        const std::uint8_t* b = column(y + size - power);
        for (int x = 0; x < image.width; ++x) to[x] = pick(a[x], b[x]);
    }
    image.RepeatEdges();
}

// A [1 2 1] / 4 blur each way: takes the grain of sensor noise and JPEG blocks
// off the page without merging strokes.
void SmoothLightly(Padded& image) {
    std::vector<std::uint8_t> copy(image.pixels);
    const auto at = [&](int x, int y) { return static_cast<unsigned>(copy[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)]); };
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 1; x + 1 < image.width; ++x) row[x] = static_cast<std::uint8_t>((at(x - 1, y) + 2 * at(x, y) + at(x + 1, y) + 2) / 4);
    }
    copy = image.pixels;
    for (int y = 1; y + 1 < image.height; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < image.width; ++x) row[x] = static_cast<std::uint8_t>((at(x, y - 1) + 2 * at(x, y) + at(x, y + 1) + 2) / 4);
    }
}

int OtsuThreshold(const std::array<std::uint32_t, 256>& histogram) {
    double total = 0, sum = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram[static_cast<std::size_t>(v)];
        sum += static_cast<double>(v) * histogram[static_cast<std::size_t>(v)];
    }
    double below = 0, belowSum = 0, best = -1;
    int threshold = 0;
    for (int v = 0; v < 255; ++v) {
        below += histogram[static_cast<std::size_t>(v)];
        belowSum += static_cast<double>(v) * histogram[static_cast<std::size_t>(v)];
        const double above = total - below;
        if (below == 0 || above == 0) continue;
        const double meanBelow = belowSum / below, meanAbove = (sum - belowSum) / above;
        const double between = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) {
            best = between;
            threshold = v + 1;
        }
    }
    return threshold;
}

}  // namespace

PixPtr FindDarkStrokes(PIX* gray, int size) {
    if (gray == nullptr || pixGetDepth(gray) != 8 || pixGetColormap(gray) != nullptr || size < 3 || size % 2 == 0) return nullptr;
    const l_int32 width = pixGetWidth(gray), height = pixGetHeight(gray), wpl = pixGetWpl(gray);
    const l_uint32* data = pixGetData(gray);
    Padded closed;
    closed.half = size / 2;
    closed.width = width + 2 * closed.half;
    closed.height = height + 2 * closed.half;
    closed.pixels.resize(static_cast<std::size_t>(closed.width) * static_cast<std::size_t>(closed.height));
    for (l_int32 y = 0; y < height; ++y) {
        std::uint8_t* row = closed.Row(y + closed.half) + closed.half;
        const l_uint32* source = data + y * wpl;
        for (l_int32 x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(source, x));
    }
    closed.RepeatEdges();
    SmoothLightly(closed);
    const Padded image = closed;
    const auto larger = [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); };
    const auto smaller = [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); };
    WindowExtreme(closed, size, larger);
    WindowExtreme(closed, size, smaller);

    // The top-hat, kept in `closed`; closing >= image everywhere.
    std::array<std::uint32_t, 256> histogram{};
    for (std::size_t i = 0; i < closed.pixels.size(); ++i) {
        closed.pixels[i] = static_cast<std::uint8_t>(closed.pixels[i] - image.pixels[i]);
    }
    for (l_int32 y = 0; y < height; ++y) {
        const std::uint8_t* hat = closed.Row(y + closed.half) + closed.half;
        for (l_int32 x = 0; x < width; ++x) ++histogram[hat[x]];
    }
    const int threshold = std::clamp(OtsuThreshold(histogram), 24, 80);

    PixPtr strokes(pixCreate(width, height, 1));
    if (!strokes) return nullptr;
    l_uint32* out = pixGetData(strokes.get());
    const l_int32 outWpl = pixGetWpl(strokes.get());
    for (l_int32 y = 0; y < height; ++y) {
        l_uint32* row = out + y * outWpl;
        const std::uint8_t* hat = closed.Row(y + closed.half) + closed.half;
        for (l_int32 x = 0; x < width; ++x)
            if (hat[x] >= threshold) SET_DATA_BIT(row, x);
    }
    return strokes;
}

}  // namespace tescaro::reader
