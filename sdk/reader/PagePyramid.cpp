#include "sdk/reader/PagePyramid.h"

#include <algorithm>

namespace tescaro::reader {
namespace {

bool IsGray(PIX* image) { return pixGetDepth(image) == 8 && pixGetColormap(image) == nullptr; }
bool IsColour(PIX* image) { return pixGetDepth(image) == 32; }

// One source row as grey levels.
void GrayRow(PIX* image, l_int32 y, std::uint8_t* out) {
    const l_int32 width = pixGetWidth(image);
    const l_uint32* row = pixGetData(image) + y * pixGetWpl(image);
    if (IsColour(image)) {
        for (l_int32 x = 0; x < width; ++x) out[x] = LuminanceOf(row[x]);
    } else {
        for (l_int32 x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(row, x));
    }
}

}  // namespace

PixPtr GrayCopy(PIX* image) {
    if (image == nullptr || (!IsGray(image) && !IsColour(image))) return nullptr;
    const l_int32 width = pixGetWidth(image), height = pixGetHeight(image);
    PixPtr gray(pixCreateNoInit(width, height, 8));
    if (!gray) return nullptr;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    l_uint32* data = pixGetData(gray.get());
    const l_int32 wpl = pixGetWpl(gray.get());
    for (l_int32 y = 0; y < height; ++y) {
        GrayRow(image, y, row.data());
        l_uint32* out = data + y * wpl;
        for (l_int32 x = 0; x < width; ++x) SET_DATA_BYTE(out, x, row[static_cast<std::size_t>(x)]);
    }
    return gray;
}

PixPtr HalveToGray(PIX* image) {
    if (image == nullptr || (!IsGray(image) && !IsColour(image))) return nullptr;
    const l_int32 width = pixGetWidth(image) / 2, height = pixGetHeight(image) / 2;
    if (width < 1 || height < 1) return nullptr;
    PixPtr half(pixCreateNoInit(width, height, 8));
    if (!half) return nullptr;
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

PagePyramid::PagePyramid(PIX* page) {
    if (page == nullptr) return;
    PIX* base = page;
    if (!IsGray(page) && !IsColour(page)) {
        PixPtr gray(pixConvertTo8(page, 0));
        if (!gray || !IsGray(gray.get())) return;
        base = gray.get();
        owned_.push_back(std::move(gray));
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

}  // namespace tescaro::reader
