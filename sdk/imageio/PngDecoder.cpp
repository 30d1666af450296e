// PNG through libpng, row by row into the page: no whole-image buffer for a
// plain file (an interlaced one needs its rows all at once).

#include "sdk/imageio/Decoding.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace tescaro::imageio::detail {
namespace {

struct PngSource {
    Decoding* decoding;
    std::size_t at;
};

void OnError(png_structp png, png_const_charp message) {
    static_cast<PngSource*>(png_get_error_ptr(png))->decoding->Note(message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
    static_cast<PngSource*>(png_get_error_ptr(png))->decoding->Note(message);
}

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    const Decoding& d = *source->decoding;
    if (count > d.size - source->at) png_error(png, "данные кончаются раньше изображения");
    std::memcpy(out, d.data + source->at, count);
    source->at += count;
}

// The eXIf chunk may stand before or after the pixels; the chunk list is read
// here so that the orientation is known before the first row.
int PngOrientation(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::uint32_t length = (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                                     (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
        if (length > size - at - 12) break;
        if (std::memcmp(data + at + 4, "eXIf", 4) == 0) return ExifOrientation(data + at + 8, length);
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        at += 12 + std::size_t{length};
    }
    return 1;
}

struct PngHandle {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngHandle() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Everything between setjmp and the decoder's longjmp lives in this frame or
// in the caller's, so that nothing with a destructor is skipped.
struct PngBuffers {
    std::unique_ptr<PageWriter> writer;
    std::vector<std::uint8_t> rows;
    std::vector<png_bytep> pointers;
};

bool DecodeRows(PngHandle& h, Decoding& d, PngSource& source, PngBuffers& b, int orientation) {
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_set_read_fn(h.png, &source, &ReadBytes);
    png_set_user_limits(h.png, kMaxImageSide, kMaxImageSide);
    // Text and profile chunks are small in real files; a huge one is a bomb.
    png_set_chunk_malloc_max(h.png, 8u << 20);
    png_read_info(h.png, h.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(h.png, h.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    d.CheckSize(width, height);
    const bool bits = bitDepth == 1 && colourType == PNG_COLOR_TYPE_GRAY;
    if (!bits) {
        png_set_expand(h.png);
        png_set_strip_16(h.png);
        png_set_strip_alpha(h.png);
    }
    const bool colour = (colourType & PNG_COLOR_MASK_COLOR) != 0;
    // An upright colour page without transparency, stored row by row, is
    // decoded straight into its rows: B G R after a zero byte is, read as a
    // little-endian word, Leptonica's R G B with the low byte 0.
    bool inPlace = false;
#if !defined(L_BIG_ENDIAN)
    inPlace = colour && interlace == PNG_INTERLACE_NONE && orientation == 1 &&
              (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_PALETTE) &&
              !png_get_valid(h.png, h.info, PNG_INFO_tRNS) && !d.WantsGray(width, height);
    if (inPlace) {
        png_set_bgr(h.png);
        png_set_filler(h.png, 0, PNG_FILLER_BEFORE);
    }
#endif
    const int passes = png_set_interlace_handling(h.png);
    png_read_update_info(h.png, h.info);
    const int channels = png_get_channels(h.png, h.info);
    auto& writer = b.writer;
    auto& rows = b.rows;
    writer = std::make_unique<PageWriter>(d, width, height, orientation,
                                          bits     ? PageDepth::Bits
                                          : colour ? PageDepth::Colour
                                                   : PageDepth::Gray);
    const png_size_t rowBytes = png_get_rowbytes(h.png, h.info);
    if (passes > 1) {
        rows.resize(rowBytes * height);
        auto& pointers = b.pointers;
        pointers.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) pointers[y] = rows.data() + rowBytes * y;
        png_read_image(h.png, pointers.data());
        for (png_uint_32 y = 0; y < height; ++y)
            if (bits)
                writer->PutBits(y, pointers[y], false);
            else
                writer->PutRow(y, pointers[y], channels);
    } else if (inPlace && channels == 4 && rowBytes == 4 * png_size_t{width}) {
        for (png_uint_32 y = 0; y < height; ++y) {
            l_uint32* line = writer->ColourRow(y);  // never null: the page is colour and upright
            if (line == nullptr) png_error(h.png, "строка изображения недоступна");
            png_read_row(h.png, reinterpret_cast<png_bytep>(line), nullptr);
            d.CheckTime(y);
        }
    } else {
        if (inPlace) png_error(h.png, "неожиданный формат строк");  // libpng did not add the filler byte
        rows.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(h.png, rows.data(), nullptr);
            d.CheckTime(y);
            if (bits)
                writer->PutBits(y, rows.data(), false);
            else
                writer->PutRow(y, rows.data(), channels);
        }
    }
    // The chunks after the pixels, up to IEND: a file cut after its pixel data
    // is still cut.
    png_read_end(h.png, nullptr);
    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    if (png_get_pHYs(h.png, h.info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER)
        writer->SetResolution(static_cast<int>(xRes * 0.0254 + 0.5), static_cast<int>(yRes * 0.0254 + 0.5));
    return true;
}

}  // namespace

void DecodePng(Decoding& d, LoadedImage& image) {
    image.format = "PNG";
    PngSource source{&d, 0};
    PngHandle h;
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, &OnError, &OnWarning);
    if (h.png) h.info = png_create_info_struct(h.png);
    if (!h.png || !h.info) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    // The size stands in the first chunk: an absurd one is refused even when
    // the rest of the file is missing.
    if (d.size < 24 || std::memcmp(d.data + 12, "IHDR", 4) != 0)
        d.Refuse(ImageLoadFailure::Truncated, "изображение PNG обрезано или повреждено (нет заголовка)");
    const auto big = [&](std::size_t at) {
        return static_cast<std::int64_t>((std::uint32_t{d.data[at]} << 24) | (std::uint32_t{d.data[at + 1]} << 16) |
                                         (std::uint32_t{d.data[at + 2]} << 8) | d.data[at + 3]);
    };
    d.CheckSize(big(16), big(20));
    // libpng allocates some chunks (eXIf among them) at their declared
    // length, before reading them and past its own chunk limit: a chunk that
    // claims more than the file holds is refused here, before libpng sees it.
    for (std::size_t at = 8; at + 8 <= d.size;) {
        const std::int64_t length = big(at);
        if (length > static_cast<std::int64_t>(d.size - at - 8))
            d.Refuse(ImageLoadFailure::Truncated, "изображение PNG обрезано или повреждено (блок длиннее файла)");
        if (std::memcmp(d.data + at + 4, "IEND", 4) == 0) break;
        at += 12 + static_cast<std::size_t>(length);
    }
    PngBuffers buffers;
    if (!DecodeRows(h, d, source, buffers, PngOrientation(d.data, d.size))) d.Damaged("PNG");
    image.pages.push_back(buffers.writer->Finish());
}

}  // namespace tescaro::imageio::detail
