// BMP and PNM: their everyday kinds (8-bit grey and 24-bit colour PNM,
// uncompressed 24- and 32-bit BMP) row by row into the page, the rest through
// Leptonica (its messages are caught: see LeptonicaMessages). Leptonica
// makes a colour image first, beside the file's bytes, before a large page
// can be turned grey: 7 bytes a pixel where the rows need 4.

#include "sdk/imageio/Decoding.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Uncompressed 24- and 32-bit BMP (after CheckBmpHeader): false for any
// other kind.
bool DecodeBmpRows(Decoding& d, LoadedImage& image) {
    const std::uint32_t infoSize = ReadLittle(d.data + 14, 4);
    if (infoSize < 40 || d.size < 54) return false;
    const std::int64_t width = static_cast<std::int32_t>(ReadLittle(d.data + 18, 4));
    const std::int64_t stored = static_cast<std::int32_t>(ReadLittle(d.data + 22, 4));
    const std::uint32_t bits = ReadLittle(d.data + 28, 2), compression = ReadLittle(d.data + 30, 4);
    if (width <= 0 || stored == 0 || compression != 0 || (bits != 24 && bits != 32)) return false;
    const std::int64_t height = std::abs(stored);
    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    const std::uint32_t offset = ReadLittle(d.data + 10, 4);
    const auto channels = static_cast<std::size_t>(bits / 8);
    PageWriter writer(d, width, height, 1, PageDepth::Colour);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    for (std::int64_t y = 0; y < height; ++y) {
        // Rows are stored bottom up unless the height is negative.
        const std::uint8_t* row = d.data + offset + (stored > 0 ? height - 1 - y : y) * rowBytes;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            rgb[3 * x] = row[channels * x + 2];
            rgb[3 * x + 1] = row[channels * x + 1];
            rgb[3 * x + 2] = row[channels * x];
        }
        writer.PutRow(y, rgb.data(), 3);
    }
    const auto dpi = [](std::uint32_t perMetre) { return static_cast<int>(perMetre / 39.37 + 0.5); };
    writer.SetResolution(dpi(ReadLittle(d.data + 38, 4)), dpi(ReadLittle(d.data + 42, 4)));
    image.pages.push_back(writer.Finish());
    return true;
}

// Binary PNM of 8-bit samples (P5 grey, P6 colour, maxval 255): false for
// any other kind.
bool DecodePnmRows(Decoding& d, LoadedImage& image) {
    if (d.size < 3 || d.data[0] != 'P' || (d.data[1] != '5' && d.data[1] != '6')) return false;
    std::size_t at = 2;
    std::int64_t numbers[3] = {};
    for (std::int64_t& number : numbers) {
        // Blanks and comments, then digits.
        for (;;) {
            if (at < d.size && std::isspace(d.data[at])) {
                ++at;
            } else if (at < d.size && d.data[at] == '#') {
                while (at < d.size && d.data[at] != '\n') ++at;
            } else {
                break;
            }
        }
        if (at >= d.size || !std::isdigit(d.data[at])) return false;
        while (at < d.size && std::isdigit(d.data[at]) && number < 1'000'000'000)
            number = number * 10 + (d.data[at++] - '0');
    }
    if (at >= d.size || !std::isspace(d.data[at]) || numbers[2] != 255) return false;
    ++at;  // the one blank before the samples
    const std::int64_t width = numbers[0], height = numbers[1];
    d.CheckSize(width, height);
    const bool colour = d.data[1] == '6';
    const std::int64_t rowBytes = width * (colour ? 3 : 1);
    if (static_cast<std::int64_t>(d.size - at) < rowBytes * height) d.Damaged("PNM");
    PageWriter writer(d, width, height, 1, colour ? PageDepth::Colour : PageDepth::Gray);
    for (std::int64_t y = 0; y < height; ++y) writer.PutRow(y, d.data + at + y * rowBytes, colour ? 3 : 1);
    image.pages.push_back(writer.Finish());
    return true;
}

}  // namespace

void DecodeWithLeptonica(Decoding& d, LoadedImage& image, bool bmp) {
    image.format = bmp ? "BMP" : "PNM";
    if (bmp) {
        CheckBmpHeader(d);
        if (DecodeBmpRows(d, image)) return;
    } else {
        if (DecodePnmRows(d, image)) return;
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
