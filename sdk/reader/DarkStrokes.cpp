#include "sdk/reader/DarkStrokes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tescaro::reader {
namespace {

// The top-hat of lightly smoothed sensor grain and JPEG noise stays under
// kLeastThreshold grey levels; print of good contrast needs no more than kMostThreshold.
constexpr int kLeastThreshold = 24;
constexpr int kMostThreshold = 80;
// A glare lays light over the page: every level v becomes v + a (255 - v), so
// paper and print keep a share 1 - a of their distance to white and of their
// contrast. Where the paper is brighter than the page's usual paper, faint
// print is looked for at a threshold lowered by that share, never under
// kLeastGlareThreshold (the grain, added by the sensor after the light, keeps
// its contrast under a glare).
constexpr int kLeastGlareThreshold = 16;

// A page padded by `half` pixels on every side, edges repeated, so that
// windows never leave the buffer and the border neither darkens nor brightens.
struct Padded {
    int width = 0, height = 0, half = 0;  // width and height include the padding
    std::vector<std::uint8_t> pixels;
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
    const std::uint8_t* Row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }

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

// out[x] = pick(a[x], b[x]) for x in [0, count): the one step every pass below
// is made of, over separate buffers so that the compiler vectorises it.
template <typename Pick>
void Pairwise(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out,
              std::size_t count, Pick pick) {
    for (std::size_t x = 0; x < count; ++x) out[x] = pick(a[x], b[x]);
}

// target[x] = pick(target[x], other[x]) for x in [0, count).
template <typename Pick>
void PairwiseInPlace(std::uint8_t* __restrict target, const std::uint8_t* __restrict other, std::size_t count,
                     Pick pick) {
    for (std::size_t x = 0; x < count; ++x) target[x] = pick(target[x], other[x]);
}

// Extreme over a window of `size` pixels centred on each pixel, along rows and
// then along columns. A window of 2^n is built by doubling, and a window of any
// size from two overlapping windows of the largest power of two in it: a few
// element-wise passes per pixel whatever the size.
template <typename Pick>
void WindowExtreme(Padded& image, int size, Pick pick) {
    int power = 1;
    while (power * 2 <= size) power *= 2;
    const int half = size / 2;
    const auto width = static_cast<std::size_t>(image.width);
    // Rows. Pass `length` leaves in entry x the extreme of [x, x + 2 * length);
    // the entries it does not reach (the last `length`) are never used later.
    std::vector<std::uint8_t> from(width), to(width);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.Row(y);
        const std::uint8_t* source = row;
        for (int length = 1; length < power; length *= 2) {
            const auto step = static_cast<std::size_t>(length);
            if (step >= width) break;  // narrower than the window: the row is left as it is
            Pairwise(source, source + step, to.data(), width - step, pick);
            std::swap(from, to);
            source = from.data();
        }
        if (image.width >= size)
            Pairwise(source, source + (size - power), row + half, width - static_cast<std::size_t>(size) + 1, pick);
    }
    // Columns, the same on whole rows at once; rows below y are still untouched
    // when row y is updated, so the passes work in place.
    std::vector<std::uint8_t> columns(image.pixels);
    const auto column = [&](int y) { return columns.data() + static_cast<std::size_t>(y) * width; };
    for (int length = 1; length < power; length *= 2)
        for (int y = 0; y + length < image.height; ++y) {
            PairwiseInPlace(column(y), column(y + length), width, pick);
        }
    for (int y = 0; y + size <= image.height; ++y)
        Pairwise(column(y), column(y + size - power), image.Row(y + half), width, pick);
    image.RepeatEdges();
}

// A [1 2 1] / 4 blur each way: takes the grain of sensor noise and JPEG blocks
// off the page without merging strokes.
void SmoothLightly(Padded& image) {
    const auto width = static_cast<std::size_t>(image.width);
    std::vector<std::uint8_t> original(width);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* __restrict row = image.Row(y);
        std::copy_n(row, width, original.begin());
        const std::uint8_t* __restrict in = original.data();
        for (std::size_t x = 1; x + 1 < width; ++x)
            row[x] =
                static_cast<std::uint8_t>((unsigned{in[x - 1]} + 2 * unsigned{in[x]} + unsigned{in[x + 1]} + 2) / 4);
    }
    // Each row from the unblurred row above (kept in `above`), itself and the row below.
    std::vector<std::uint8_t> above(image.Row(0), image.Row(0) + width), current(width);
    for (int y = 1; y + 1 < image.height; ++y) {
        std::uint8_t* __restrict row = image.Row(y);
        std::copy_n(row, width, current.begin());
        const std::uint8_t* __restrict up = above.data();
        const std::uint8_t* __restrict here = current.data();
        const std::uint8_t* __restrict down = image.Row(y + 1);
        for (std::size_t x = 0; x < width; ++x)
            row[x] = static_cast<std::uint8_t>((unsigned{up[x]} + 2 * unsigned{here[x]} + unsigned{down[x]} + 2) / 4);
        std::swap(above, current);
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

// Counts of each level in four parts, so that runs of one level (a page's
// paper is mostly 0) do not wait on each other's counts.
using PartCounts = std::array<std::array<std::uint32_t, 256>, 4>;

void CountLevels(const std::uint8_t* levels, l_int32 count, PartCounts& parts) {
    l_int32 x = 0;
    for (; x + 4 <= count; x += 4) {
        ++parts[0][levels[x]];
        ++parts[1][levels[x + 1]];
        ++parts[2][levels[x + 2]];
        ++parts[3][levels[x + 3]];
    }
    for (; x < count; ++x) ++parts[0][levels[x]];
}

#if defined(__SSE2__)
// The 1 bpp word of a mask whose bit i is pixel i: the bits reversed.
l_uint32 WordOfMask(std::uint32_t mask) {
    mask = ((mask >> 1) & 0x55555555u) | ((mask & 0x55555555u) << 1);
    mask = ((mask >> 2) & 0x33333333u) | ((mask & 0x33333333u) << 2);
    mask = ((mask >> 4) & 0x0f0f0f0fu) | ((mask & 0x0f0f0f0fu) << 4);
    return __builtin_bswap32(mask);
}
#endif

// A 1 bpp word for 32 pixels: bit 31 - i set where hat[i] >= level.
l_uint32 Marks32(const std::uint8_t* hat, std::uint8_t level) {
#if defined(__SSE2__)
    const __m128i least = _mm_set1_epi8(static_cast<char>(level));
    const auto marks = [&](const std::uint8_t* from) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        // hat >= level exactly where max(hat, level) == hat.
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, least), v)));
    };
    return WordOfMask(marks(hat) | (marks(hat + 16) << 16));
#else
    l_uint32 bits = 0;
    for (int i = 0; i < 32; ++i) bits |= l_uint32{hat[i] >= level} << (31 - i);
    return bits;
#endif
}

// The same with a level for each pixel: bit 31 - i set where hat[i] >= levels[i].
l_uint32 Marks32(const std::uint8_t* hat, const std::uint8_t* levels) {
#if defined(__SSE2__)
    const auto marks = [&](int from) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hat + from));
        const __m128i least = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + from));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, least), v)));
    };
    return WordOfMask(marks(0) | (marks(16) << 16));
#else
    l_uint32 bits = 0;
    for (int i = 0; i < 32; ++i) bits |= l_uint32{hat[i] >= levels[i]} << (31 - i);
    return bits;
#endif
}

// The top-hat of the part [x0, x0 + width) x [y0, y0 + height) of a grey image,
// read as an image of its own: padded by half a window, edges repeated. The
// smoothed image it is taken from is left in `smoothed`: with the top-hat it
// gives the grey closing, the paper around the strokes.
Padded TopHat(const l_uint32* data, l_int32 wpl, l_int32 x0, l_int32 y0, l_int32 width, l_int32 height, int size,
              Padded& smoothed) {
    Padded closed;
    closed.half = size / 2;
    closed.width = width + 2 * closed.half;
    closed.height = height + 2 * closed.half;
    closed.pixels.resize(static_cast<std::size_t>(closed.width) * static_cast<std::size_t>(closed.height));
    for (l_int32 y = 0; y < height; ++y) {
        std::uint8_t* row = closed.Row(y + closed.half) + closed.half;
        const l_uint32* source = data + (y0 + y) * wpl;
        for (l_int32 x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(source, x0 + x));
    }
    closed.RepeatEdges();
    SmoothLightly(closed);
    smoothed = closed;
    const auto larger = [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); };
    const auto smaller = [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); };
    WindowExtreme(closed, size, larger);
    WindowExtreme(closed, size, smaller);
    // closing >= image everywhere.
    std::uint8_t* __restrict hat = closed.pixels.data();
    const std::uint8_t* __restrict original = smoothed.pixels.data();
    for (std::size_t i = 0; i < closed.pixels.size(); ++i) hat[i] = static_cast<std::uint8_t>(hat[i] - original[i]);
    return closed;
}

// A run of rows [top, bottom) whose top-hat is that of the part [left, right)
// of rows [from, to) around them, and zero outside it.
struct Band {
    l_int32 top = 0, bottom = 0;
    l_int32 from = 0, to = 0, left = 0, right = 0;
    Padded hat, smoothed;
    const std::uint8_t* HatRow(l_int32 y) const { return hat.Row(y - from + hat.half) + hat.half; }
    // The paper's level along row y: the grey closing.
    void PaperRow(l_int32 y, std::vector<std::uint8_t>& paper) const {
        const std::uint8_t* __restrict hatRow = HatRow(y);
        const std::uint8_t* __restrict image = smoothed.Row(y - from + smoothed.half) + smoothed.half;
        paper.resize(static_cast<std::size_t>(right - left));
        std::uint8_t* __restrict out = paper.data();
        for (std::size_t x = 0; x < paper.size(); ++x) out[x] = static_cast<std::uint8_t>(hatRow[x] + image[x]);
    }
};

// Rows of this many pixels make a band of a page turned in its frame.
constexpr l_int32 kBandRows = 64;

// The bands that cover a grey image's print. A pixel's top-hat depends on the
// pixels within `reach` of it; where they are all white it is 0, so a band
// needs only the columns within reach of the non-white ones of the rows
// within reach. The white around a page turned in its frame is skipped so,
// and what is kept of every row is what a top-hat of the whole image gives.
// One band of the whole image when skipping would save little.
std::vector<Band> MakeBands(const l_uint32* data, l_int32 wpl, l_int32 width, l_int32 height, int size) {
    std::vector<l_int32> first(static_cast<std::size_t>(height)), last(static_cast<std::size_t>(height));
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* row = data + y * wpl;
        l_int32 a = 0, b = width;
        while (a + 4 <= width && row[a / 4] == 0xffffffff) a += 4;
        while (a < width && GET_DATA_BYTE(row, a) == 255) ++a;
        while (b > a && b % 4 != 0 && GET_DATA_BYTE(row, b - 1) == 255) --b;
        while (b - 4 >= a && b % 4 == 0 && row[b / 4 - 1] == 0xffffffff) b -= 4;
        while (b > a && GET_DATA_BYTE(row, b - 1) == 255) --b;
        first[static_cast<std::size_t>(y)] = a;  // a == b: a white row
        last[static_cast<std::size_t>(y)] = b;
    }
    // Smoothing (1), the grey dilation and the erosion (size / 2 each), with room.
    const l_int32 reach = size + 4;
    std::vector<Band> bands;
    double area = 0;
    for (l_int32 top = 0; top < height; top += kBandRows) {
        Band band;
        band.top = top;
        band.bottom = std::min(height, top + kBandRows);
        band.from = std::max(0, top - reach);
        band.to = std::min(height, band.bottom + reach);
        l_int32 left = width, right = 0;
        for (l_int32 y = band.from; y < band.to; ++y) {
            const auto at = static_cast<std::size_t>(y);
            if (first[at] >= last[at]) continue;
            left = std::min(left, first[at]);
            right = std::max(right, last[at]);
        }
        if (left >= right) continue;  // all white: a top-hat of 0
        band.left = std::max(0, left - reach);
        band.right = std::min(width, right + reach);
        area += static_cast<double>(band.right - band.left) * (band.to - band.from);
        bands.push_back(std::move(band));
    }
    if (area > 0.7 * width * height) {
        Band all;
        all.bottom = all.to = height;
        all.right = width;
        bands.assign(1, std::move(all));
    }
    return bands;
}

}  // namespace

struct StrokeHat::Bands {
    l_int32 width = 0, height = 0;
    std::vector<Band> bands;
};

StrokeHat::StrokeHat(PIX* gray, int size) {
    if (gray == nullptr || pixGetDepth(gray) != 8 || pixGetColormap(gray) != nullptr || size < 3 || size % 2 == 0)
        return;
    auto made = std::make_unique<Bands>();
    made->width = pixGetWidth(gray);
    made->height = pixGetHeight(gray);
    const l_int32 wpl = pixGetWpl(gray);
    const l_uint32* data = pixGetData(gray);
    made->bands = MakeBands(data, wpl, made->width, made->height, size);
    for (Band& band : made->bands)
        band.hat =
            TopHat(data, wpl, band.left, band.from, band.right - band.left, band.to - band.from, size, band.smoothed);
    bands_ = std::move(made);
}

StrokeHat::~StrokeHat() = default;
StrokeHat::StrokeHat(StrokeHat&&) noexcept = default;
StrokeHat& StrokeHat::operator=(StrokeHat&&) noexcept = default;

PixPtr StrokeHat::Strokes(StrokeContrast contrast) const {
    if (!bands_) return nullptr;
    const l_int32 width = bands_->width, height = bands_->height;
    const std::vector<Band>& bands = bands_->bands;
    // Otsu splits the page's print from its paper; on a page of bold print
    // that puts the split above the contrast of faint print, hence Faint.
    // Pixels outside every band have a top-hat of 0, and count so.
    int threshold = kLeastThreshold;
    if (contrast == StrokeContrast::Usual) {
        PartCounts parts{};
        std::uint64_t counted = 0;
        for (const Band& band : bands)
            for (l_int32 y = band.top; y < band.bottom; ++y) {
                CountLevels(band.HatRow(y), band.right - band.left, parts);
                counted += static_cast<std::uint64_t>(band.right - band.left);
            }
        std::array<std::uint32_t, 256> histogram{};
        for (std::size_t v = 0; v < histogram.size(); ++v)
            histogram[v] = parts[0][v] + parts[1][v] + parts[2][v] + parts[3][v];
        histogram[0] += static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) - counted);
        threshold = std::clamp(OtsuThreshold(histogram), kLeastThreshold, kMostThreshold);
    }

    PixPtr strokes(pixCreate(width, height, 1));
    if (!strokes) return nullptr;
    l_uint32* out = pixGetData(strokes.get());
    const l_int32 outWpl = pixGetWpl(strokes.get());
    if (contrast == StrokeContrast::Glare) {
        // The usual paper: the median of the paper level over the bands.
        PartCounts parts{};
        std::uint64_t counted = 0;
        std::vector<std::uint8_t> paper;
        for (const Band& band : bands)
            for (l_int32 y = band.top; y < band.bottom; ++y) {
                band.PaperRow(y, paper);
                CountLevels(paper.data(), band.right - band.left, parts);
                counted += static_cast<std::uint64_t>(band.right - band.left);
            }
        int usualPaper = 255;
        std::uint64_t below = 0;
        for (int v = 0; v < 256; ++v) {
            const auto at = static_cast<std::size_t>(v);
            below += std::uint64_t{parts[0][at]} + parts[1][at] + parts[2][at] + parts[3][at];
            if (2 * below >= counted) {
                usualPaper = v;
                break;
            }
        }
        // The threshold for each paper level.
        std::array<std::uint8_t, 256> levels{};
        for (int v = 0; v < 256; ++v) {
            int least = kLeastThreshold;
            if (v > usualPaper)
                least = std::max(kLeastGlareThreshold,
                                 (kLeastThreshold * (255 - v) + (255 - usualPaper) - 1) / (255 - usualPaper));
            levels[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(least);
        }
        std::vector<std::uint8_t> least;
        for (const Band& band : bands) {
            least.resize(static_cast<std::size_t>(band.right - band.left));
            for (l_int32 y = band.top; y < band.bottom; ++y) {
                l_uint32* row = out + y * outWpl;
                const std::uint8_t* hat = band.HatRow(y);
                band.PaperRow(y, paper);
                for (std::size_t at = 0; at < least.size(); ++at) least[at] = levels[paper[at]];
                const auto marked = [&](l_int32 x) {
                    const auto at = static_cast<std::size_t>(x - band.left);
                    return l_uint32{hat[at] >= least[at]} << (31 - x % 32);
                };
                l_int32 x = band.left;
                for (; x < band.right && x % 32 != 0; ++x) row[x / 32] |= marked(x);
                for (; x + 32 <= band.right; x += 32)
                    row[x / 32] = Marks32(hat + (x - band.left), least.data() + (x - band.left));
                for (; x < band.right; ++x) row[x / 32] |= marked(x);
            }
        }
        return strokes;
    }
    const auto level = static_cast<std::uint8_t>(threshold);
    for (const Band& band : bands)
        for (l_int32 y = band.top; y < band.bottom; ++y) {
            l_uint32* row = out + y * outWpl;
            const std::uint8_t* hat = band.HatRow(y);
            l_int32 x = band.left;
            // Leptonica packs the leftmost pixel of a word into its highest bit.
            for (; x < band.right && x % 32 != 0; ++x)
                row[x / 32] |= l_uint32{hat[x - band.left] >= level} << (31 - x % 32);
            for (; x + 32 <= band.right; x += 32) row[x / 32] = Marks32(hat + (x - band.left), level);
            for (; x < band.right; ++x) row[x / 32] |= l_uint32{hat[x - band.left] >= level} << (31 - x % 32);
        }
    return strokes;
}

PixPtr FindDarkStrokes(PIX* gray, int size, StrokeContrast contrast) { return StrokeHat(gray, size).Strokes(contrast); }

}  // namespace tescaro::reader
