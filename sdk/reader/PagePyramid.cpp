#include "sdk/reader/PagePyramid.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tescaro::reader {
namespace {

bool IsGray(PIX* image) { return pixGetDepth(image) == 8 && pixGetColormap(image) == nullptr; }
bool IsColour(PIX* image) { return pixGetDepth(image) == 32; }

// One source row as grey levels.
void GrayRow(PIX* image, l_int32 y, std::uint8_t* out) {
    const l_int32 width = pixGetWidth(image);
    const l_uint32* row = pixGetData(image) + y * pixGetWpl(image);
    if (IsColour(image)) {
        for (l_int32 x = 0; x < width; ++x) out[x] = InkGrayOf(row[x]);
    } else {
        for (l_int32 x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(row, x));
    }
}

// One colour row as an 8 bpp row, InkGrayOf each pixel.
using LuminanceRowFunction = void (*)(const l_uint32*, l_int32, l_uint32*);

void LuminanceRowPortable(const l_uint32* __restrict row, l_int32 width, l_uint32* __restrict out) {
    for (l_int32 x = 0; x < width; ++x) SET_DATA_BYTE(out, x, InkGrayOf(row[x]));
}

#if (defined(__x86_64__) || defined(__i386__)) && !defined(L_BIG_ENDIAN)
// BrightLift for eight pixels.
__attribute__((target("avx2"))) inline __m256 BrightLiftEight(__m256 brightest, int from, float slope, float gain) {
    return _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(brightest, _mm256_set1_ps(static_cast<float>(from))),
                                                     _mm256_set1_ps(slope)),
                                       _mm256_setzero_ps()),
                         _mm256_set1_ps(gain));
}

// Pixels 0 to 7 from `pixels` as InkGrayOf gives them, on processors that
// have AVX2. They take the same float products and sums as InkGrayOf (no
// fused multiply-add), so every value is its to the bit; the sum is rounded
// in float, which for a sum of 0 to 256 truncates to what the sum widened to
// double does (adding 0.5 to a float of that range is exact, or rounds
// within the integer the sum lies in). An 8 bpp word holds its leftmost
// pixel in the high byte: each group of four pixels comes in reverse, so
// that once packed its bytes are the word as it lies in memory.
__attribute__((target("avx2"))) inline __m256i InkGrayEight(const l_uint32* pixels) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256 zero = _mm256_setzero_ps();
    const __m256i p =
        _mm256_shuffle_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)), _MM_SHUFFLE(0, 1, 2, 3));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, L_RED_SHIFT), byte));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, L_GREEN_SHIFT), byte));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, L_BLUE_SHIFT), byte));
    // As InkGrayOf, operation for operation.
    const __m256 brightest = _mm256_max_ps(_mm256_max_ps(r, g), b);
    const __m256 darkest = _mm256_min_ps(_mm256_min_ps(r, g), b);
    const __m256 luminance = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(L_RED_WEIGHT), r), _mm256_mul_ps(_mm256_set1_ps(L_GREEN_WEIGHT), g)),
        _mm256_mul_ps(_mm256_set1_ps(L_BLUE_WEIGHT), b));
    const __m256 spread = _mm256_sub_ps(brightest, darkest);
    const __m256 shade = _mm256_sub_ps(brightest, luminance);
    const __m256 half = _mm256_set1_ps(0.5f);
    // Near-grey pixels, most of a page's, keep their luminance: both lifts
    // are 0 (to the bit) where neither measure passes its neutral value.
    const __m256 coloured =
        _mm256_or_ps(_mm256_cmp_ps(spread, _mm256_set1_ps(static_cast<float>(kNeutralChroma)), _CMP_GT_OQ),
                     _mm256_cmp_ps(shade, _mm256_set1_ps(static_cast<float>(kNeutralShade)), _CMP_GT_OQ));
    if (_mm256_movemask_ps(coloured) == 0) return _mm256_cvttps_epi32(_mm256_add_ps(luminance, half));
    const __m256 chromaLift =
        _mm256_mul_ps(BrightLiftEight(brightest, kChromaFrom, kChromaSlope, kChromaGain),
                      _mm256_max_ps(_mm256_sub_ps(spread, _mm256_set1_ps(static_cast<float>(kNeutralChroma))), zero));
    const __m256 share =
        _mm256_div_ps(shade, _mm256_max_ps(_mm256_sub_ps(_mm256_set1_ps(255.0f), luminance), _mm256_set1_ps(1.0f)));
    const __m256 colourShare = _mm256_min_ps(
        _mm256_max_ps(
            _mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(share, _mm256_set1_ps(kColourShareFrom)),
                                        _mm256_set1_ps(kColourShareSlope)),
                          _mm256_mul_ps(_mm256_sub_ps(luminance, _mm256_set1_ps(static_cast<float>(kPaleFrom))),
                                        _mm256_set1_ps(kPaleSlope))),
            zero),
        _mm256_set1_ps(1.0f));
    const __m256 shadeLift = _mm256_mul_ps(
        _mm256_mul_ps(BrightLiftEight(brightest, kShadeFrom, kShadeSlope, kShadeGain),
                      _mm256_max_ps(_mm256_sub_ps(shade, _mm256_set1_ps(static_cast<float>(kNeutralShade))), zero)),
        colourShare);
    const __m256 sum = _mm256_add_ps(luminance, _mm256_max_ps(chromaLift, shadeLift));
    return _mm256_cvttps_epi32(_mm256_add_ps(sum, half));
}

__attribute__((target("avx2"))) void LuminanceRowAvx2(const l_uint32* __restrict row, l_int32 width,
                                                      l_uint32* __restrict out) {
    // packs works within each 128-bit half: the words of pixels 0-3, 8-11,
    // 16-19, 24-27 land in the low half, those of 4-7, ... in the high one.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    l_int32 x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i words =
            _mm256_packus_epi16(_mm256_packs_epi32(InkGrayEight(row + x), InkGrayEight(row + x + 8)),
                                _mm256_packs_epi32(InkGrayEight(row + x + 16), InkGrayEight(row + x + 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x / 4), _mm256_permutevar8x32_epi32(words, order));
    }
    LuminanceRowPortable(row + x, width - x, out + x / 4);
}
#endif

LuminanceRowFunction ChooseLuminanceRow() {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(L_BIG_ENDIAN)
    __builtin_cpu_init();  // this may run among the static initialisers, before the library's own
    if (__builtin_cpu_supports("avx2")) return LuminanceRowAvx2;
#endif
    return LuminanceRowPortable;
}

const LuminanceRowFunction LuminanceRow = ChooseLuminanceRow();

}  // namespace

PixPtr GrayCopy(PIX* image) {
    if (image == nullptr || (!IsGray(image) && !IsColour(image))) return nullptr;
    const l_int32 width = pixGetWidth(image), height = pixGetHeight(image);
    PixPtr gray(pixCreateNoInit(width, height, 8));
    if (!gray) return nullptr;
    const l_uint32* source = pixGetData(image);
    const l_int32 sourceWpl = pixGetWpl(image);
    l_uint32* data = pixGetData(gray.get());
    const l_int32 wpl = pixGetWpl(gray.get());
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* in = source + y * sourceWpl;
        l_uint32* out = data + y * wpl;
        if (IsColour(image))
            LuminanceRow(in, width, out);
        else
            std::memcpy(out, in, sizeof(l_uint32) * static_cast<std::size_t>(wpl));
    }
    return gray;
}

namespace {

// The 2 x 2 means of a grey image word by word: an output word (four pixels,
// the leftmost in its high byte) comes from two words of each source row.
// Returns how many output pixels it wrote, a whole number of words, from the
// left; the rest of the row is left to the caller.
l_int32 HalveGrayWords(const l_uint32* __restrict upper, const l_uint32* __restrict lower, l_int32 sourceWpl,
                       l_int32 width, l_uint32* __restrict out) {
    const l_int32 words = std::min(width / 4, sourceWpl / 2);
    const auto mean = [](l_uint32 a, l_uint32 b, int shift) {
        // Pixels at `shift` and `shift` - 8 of both rows' words.
        const l_uint32 sum =
            ((a >> shift) & 0xff) + ((a >> (shift - 8)) & 0xff) + ((b >> shift) & 0xff) + ((b >> (shift - 8)) & 0xff);
        return sum / 4;
    };
    for (l_int32 k = 0; k < words; ++k) {
        const l_uint32 a0 = upper[2 * k], a1 = upper[2 * k + 1], b0 = lower[2 * k], b1 = lower[2 * k + 1];
        out[k] = (mean(a0, b0, 24) << 24) | (mean(a0, b0, 8) << 16) | (mean(a1, b1, 24) << 8) | mean(a1, b1, 8);
    }
    return 4 * words;
}

}  // namespace

PixPtr HalveToGray(PIX* image) {
    if (image == nullptr || (!IsGray(image) && !IsColour(image))) return nullptr;
    const l_int32 width = pixGetWidth(image) / 2, height = pixGetHeight(image) / 2;
    if (width < 1 || height < 1) return nullptr;
    PixPtr half(pixCreateNoInit(width, height, 8));
    if (!half) return nullptr;
    if (IsGray(image)) {
        const l_uint32* source = pixGetData(image);
        const l_int32 sourceWpl = pixGetWpl(image);
        l_uint32* data = pixGetData(half.get());
        const l_int32 wpl = pixGetWpl(half.get());
        for (l_int32 y = 0; y < height; ++y) {
            const l_uint32* upper = source + 2 * y * sourceWpl;
            const l_uint32* lower = upper + sourceWpl;
            l_uint32* out = data + y * wpl;
            for (l_int32 x = HalveGrayWords(upper, lower, sourceWpl, width, out); x < width; ++x) {
                const int sum = GET_DATA_BYTE(upper, 2 * x) + GET_DATA_BYTE(upper, 2 * x + 1) +
                                GET_DATA_BYTE(lower, 2 * x) + GET_DATA_BYTE(lower, 2 * x + 1);
                SET_DATA_BYTE(out, x, static_cast<l_uint8>(sum / 4));
            }
        }
        return half;
    }
    const auto sourceWidth = static_cast<std::size_t>(pixGetWidth(image));
    std::vector<std::uint8_t> upper(sourceWidth), lower(sourceWidth), sums(static_cast<std::size_t>(width));
    l_uint32* data = pixGetData(half.get());
    const l_int32 wpl = pixGetWpl(half.get());
    for (l_int32 y = 0; y < height; ++y) {
        GrayRow(image, 2 * y, upper.data());
        GrayRow(image, 2 * y + 1, lower.data());
        const std::uint8_t* __restrict a = upper.data();
        const std::uint8_t* __restrict b = lower.data();
        std::uint8_t* __restrict mean = sums.data();
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
            mean[x] = static_cast<std::uint8_t>((unsigned{a[2 * x]} + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) / 4);
        l_uint32* out = data + y * wpl;
        for (l_int32 x = 0; x < width; ++x) SET_DATA_BYTE(out, x, mean[x]);
    }
    return half;
}

namespace {

// A page photographed in low light: its brightest paper under this grey...
constexpr int kDimPaper = 128;
// ...is brightened so that it reaches this one, every grey scaled alike, so
// that its print stands out from the paper by as many grey levels as on a
// page in good light (the strokes are marked by fixed contrasts).
constexpr int kLitPaper = 200;

// ...unless that would push the brightest 0.5% of the page past this grey:
// a small well-lit document in a dark photo (its paper more than 0.5% of the
// picture, less than the 2% that would make the page not dim) is then
// brightened only so far that its own paper stays under white, and its print
// stays print. Glare smaller than that does not stop the brightening.
constexpr int kBrightestKept = 240;

struct PageBrightness {
    int paper;  // the grey under which 98% of the pixels lie
    int top;  // the grey under which 99.5% of them lie
};

// From every fourth pixel of every fourth row.
PageBrightness BrightnessOf(PIX* gray) {
    std::array<std::uint32_t, 256> histogram{};
    std::uint32_t count = 0;
    const l_int32 width = pixGetWidth(gray), height = pixGetHeight(gray), wpl = pixGetWpl(gray);
    const l_uint32* data = pixGetData(gray);
    for (l_int32 y = 0; y < height; y += 4)
        for (l_int32 x = 0; x < width; x += 4) {
            ++histogram[GET_DATA_BYTE(data + y * wpl, x)];
            ++count;
        }
    PageBrightness brightness{255, 255};
    bool paperFound = false;
    std::uint32_t below = 0;
    for (int level = 0; level < 256; ++level) {
        below += histogram[static_cast<std::size_t>(level)];
        if (!paperFound && below >= count - count / 50) {
            brightness.paper = level;
            paperFound = true;
        }
        if (below >= count - count / 200) {
            brightness.top = level;
            break;
        }
    }
    return brightness;
}

// The page brightened as kLitPaper and kBrightestKept say, or null when it
// is not dim, when brightening would not lift it (or memory runs out: the
// page is then read as it is).
PixPtr Brightened(PIX* gray) {
    const PageBrightness brightness = BrightnessOf(gray);
    if (brightness.paper >= kDimPaper) return nullptr;
    int to = kLitPaper, from = std::max(brightness.paper, 16);
    if (brightness.top * to > kBrightestKept * from) {
        to = kBrightestKept;
        from = std::max(brightness.top, 1);
    }
    if (to <= from) return nullptr;
    std::array<l_uint8, 256> map{};
    for (int level = 0; level < 256; ++level)
        map[static_cast<std::size_t>(level)] = static_cast<l_uint8>(std::min(255, (level * to + from / 2) / from));
    PixPtr out(pixCreateNoInit(pixGetWidth(gray), pixGetHeight(gray), 8));
    if (!out) return nullptr;
    const l_int32 width = pixGetWidth(gray), height = pixGetHeight(gray);
    const l_int32 wpl = pixGetWpl(gray), outWpl = pixGetWpl(out.get());
    const l_uint32* data = pixGetData(gray);
    l_uint32* outData = pixGetData(out.get());
    for (l_int32 y = 0; y < height; ++y)
        for (l_int32 x = 0; x < width; ++x)
            SET_DATA_BYTE(outData + y * outWpl, x, map[GET_DATA_BYTE(data + y * wpl, x)]);
    return out;
}

}  // namespace

PagePyramid::PagePyramid(PIX* page) {
    if (page == nullptr) return;
    PIX* base = page;
    // Every strip and every level reads grey: a colour page is turned grey once,
    // here, rather than four pixels for every point a strip samples.
    if (IsColour(page)) {
        PixPtr gray = GrayCopy(page);
        if (!gray) return;
        base = gray.get();
        owned_.push_back(std::move(gray));
    } else if (!IsGray(page)) {
        PixPtr gray(pixConvertTo8(page, 0));
        if (!gray || !IsGray(gray.get())) return;
        base = gray.get();
        owned_.push_back(std::move(gray));
    }
    if (PixPtr lit = Brightened(base)) {
        base = lit.get();
        owned_.push_back(std::move(lit));
    }
    levels_.push_back(base);
    if (std::min(pixGetWidth(base), pixGetHeight(base)) < 48) return;
    PixPtr level = HalveToGray(base);
    while (level) {
        levels_.push_back(level.get());
        owned_.push_back(std::move(level));
        PIX* last = levels_.back();
        if (std::min(pixGetWidth(last), pixGetHeight(last)) < 48) break;
        level.reset(pixScaleAreaMap2(last));
    }
}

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

}  // namespace tescaro::reader
