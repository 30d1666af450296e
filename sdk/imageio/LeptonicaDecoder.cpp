// BMP and PNM through Leptonica (its messages are caught: see LeptonicaMessages).

#include "sdk/imageio/Decoding.h"

#include <cstdlib>
#include <cstring>

namespace tescaro::imageio::detail {
namespace {

std::uint32_t ReadLittle(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// Leptonica gets a BMP's size by decoding the whole image, so the header is
// read here: the size must be known before anything is allocated, and a file
// shorter than its uncompressed rows is cut.
void CheckBmpHeader(Decoding& d) {
    if (d.size < 26) d.Refuse(ImageLoadFailure::Truncated, "изображение BMP обрезано (нет заголовка)");
    const std::uint32_t pixelOffset = ReadLittle(d.data + 10, 4);
    const std::uint32_t infoSize = ReadLittle(d.data + 14, 4);
    std::int64_t width = 0, height = 0, bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (infoSize == 12) {
        width = ReadLittle(d.data + 18, 2);
        height = ReadLittle(d.data + 20, 2);
        bitsPerPixel = ReadLittle(d.data + 24, 2);
    } else if (infoSize >= 40 && d.size >= 34) {
        width = static_cast<std::int32_t>(ReadLittle(d.data + 18, 4));
        height = static_cast<std::int32_t>(ReadLittle(d.data + 22, 4));
        bitsPerPixel = ReadLittle(d.data + 28, 2);
        compression = ReadLittle(d.data + 30, 4);
    } else {
        d.Refuse(ImageLoadFailure::Truncated, "изображение BMP повреждено (неизвестный заголовок)");
    }
    width = std::abs(width);
    height = std::abs(height);  // negative height: rows stored top down
    d.CheckSize(width, height);
    if (compression == 0 && bitsPerPixel > 0 && bitsPerPixel <= 32) {
        const std::int64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        if (static_cast<std::int64_t>(pixelOffset) + rowBytes * height > static_cast<std::int64_t>(d.size))
            d.Refuse(ImageLoadFailure::Truncated, "изображение BMP обрезано");
    }
}

}  // namespace

void DecodeWithLeptonica(Decoding& d, LoadedImage& image, bool bmp) {
    image.format = bmp ? "BMP" : "PNM";
    if (bmp) {
        CheckBmpHeader(d);
    } else {
        l_int32 w = 0, h = 0, bps = 0, spp = 0, colormapped = 0, format = 0;
        if (pixReadHeaderMem(d.data, d.size, &format, &w, &h, &bps, &spp, &colormapped) != 0 || w <= 0 || h <= 0)
            d.Damaged("PNM");
        d.CheckSize(w, h);
    }
    PixPtr pix(bmp ? pixReadMemBmp(d.data, d.size) : pixReadMemPnm(d.data, d.size));
    if (!pix) d.Damaged(image.format);
    // The loader's pages are 1, 8 or 32 bpp without a colour map.
    if (pixGetColormap(pix.get()) != nullptr) pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
    if (pix && pixGetDepth(pix.get()) != 1 && pixGetDepth(pix.get()) != 8 && pixGetDepth(pix.get()) != 32)
        pix.reset(pixConvertTo8(pix.get(), 0));
    if (!pix) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    if (pixGetDepth(pix.get()) == 32) pixSetSpp(pix.get(), 3);
    if (pixGetDepth(pix.get()) == 32 && d.WantsGray(pixGetWidth(pix.get()), pixGetHeight(pix.get()))) {
        pix.reset(pixConvertRGBToLuminance(pix.get()));
        if (!pix) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    }
    image.pages.push_back(std::move(pix));
}

}  // namespace tescaro::imageio::detail
