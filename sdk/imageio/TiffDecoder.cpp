// TIFF through libtiff, every page up to the caller's count. Any error libtiff
// reports refuses the file: it decodes the readable part of a cut strip and
// only says so, which would pass a damaged page off as a blank one.

#include "sdk/imageio/Decoding.h"

#include <tiffio.h>

#include <algorithm>
#include <limits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tescaro::imageio::detail {
namespace {

struct TiffSource {
    Decoding* decoding;
    toff_t at = 0;
    bool failed = false;  // libtiff reported an error
};

std::string Format(const char* module, const char* format, va_list args) {
    char text[512] = {};
    std::vsnprintf(text, sizeof text, format, args);
    return module && *module ? std::string(module) + ": " + text : std::string(text);
}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* source = static_cast<TiffSource*>(user);
    source->failed = true;
    source->decoding->Note(Format(module, format, args));
    return 1;  // handled: libtiff's own handlers, which print, are not called
}

int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
    static_cast<TiffSource*>(user)->decoding->Note(Format(module, format, args));
    return 1;
}

tsize_t Read(thandle_t handle, tdata_t out, tsize_t count) {
    auto* s = static_cast<TiffSource*>(handle);
    const toff_t size = s->decoding->size;
    if (count <= 0 || s->at >= size) return 0;
    const toff_t n = std::min<toff_t>(static_cast<toff_t>(count), size - s->at);
    std::memcpy(out, s->decoding->data + s->at, n);
    s->at += n;
    return static_cast<tsize_t>(n);
}

tsize_t Write(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<TiffSource*>(handle);
    const toff_t size = s->decoding->size;
    toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? size : 0;
    // Offsets are unsigned here; a seek before the start wraps and is refused.
    const toff_t target = base + offset;
    if (target > (toff_t{1} << 40)) return static_cast<toff_t>(-1);
    s->at = target;
    return target;
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return static_cast<TiffSource*>(handle)->decoding->size; }
int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
void Unmap(thandle_t, tdata_t, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};

struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};

template <typename T>
T Field(TIFF* tif, ttag_t tag, T fallback) {
    T value = fallback;
    return TIFFGetFieldDefaulted(tif, tag, &value) == 1 ? value : fallback;
}

// The usual layouts (1 or 8 bit grey, 8 bit RGB, 8 bit palette, one plane,
// stripped) are read a scanline at a time; anything else through libtiff's
// RGBA reader, a band of rows at a time.
PixPtr ReadPage(TIFF* tif, Decoding& d, TiffSource& source, std::int64_t held) {
    const auto width = Field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    const auto height = Field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    d.CheckSize(width, height);
    if (!Decoding::FitsBeside(width, height, held)) return nullptr;
    const auto bits = Field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const auto samples = Field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const auto planar = Field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const auto orientation = Field<uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const bool greyPhotometric = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool simple = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG &&
                        ((greyPhotometric && (bits == 1 || bits == 8)) ||
                         (photometric == PHOTOMETRIC_RGB && bits == 8 && samples >= 3) ||
                         (photometric == PHOTOMETRIC_PALETTE && bits == 8 && samples == 1));
    const bool grey = greyPhotometric && samples <= 2;
    const bool bilevel = grey && bits == 1 && samples == 1;

    PageWriter writer(d, width, height, orientation,
                      bilevel ? PageDepth::Bits
                      : grey  ? PageDepth::Gray
                              : PageDepth::Colour);
    if (simple) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 1)));
        std::vector<std::uint8_t> rgb;
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (photometric == PHOTOMETRIC_PALETTE) {
            if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1) d.Damaged("TIFF");
            rgb.assign(std::size_t{width} * 3, 0);
        }
        // Which count of bytes a row must have to be read as it is laid out.
        const std::size_t needed = bits == 1 ? (std::size_t{width} + 7) / 8 : std::size_t{width} * samples;
        if (row.size() < needed) d.Damaged("TIFF");
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif, row.data(), y, 0) < 0 || source.failed) d.Damaged("TIFF");
            d.CheckTime(y);
            if (bits == 1) {
                writer.PutBits(y, row.data(), photometric == PHOTOMETRIC_MINISWHITE);
            } else if (photometric == PHOTOMETRIC_PALETTE) {
                for (uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t index = row[x];
                    rgb[3 * x] = static_cast<std::uint8_t>(red[index] >> 8);
                    rgb[3 * x + 1] = static_cast<std::uint8_t>(green[index] >> 8);
                    rgb[3 * x + 2] = static_cast<std::uint8_t>(blue[index] >> 8);
                }
                writer.PutRow(y, rgb.data(), 3);
            } else {
                if (photometric == PHOTOMETRIC_MINISWHITE)
                    for (std::size_t i = 0; i < needed; ++i) row[i] = static_cast<std::uint8_t>(255 - row[i]);
                writer.PutRow(y, row.data(), samples);
            }
        }
    } else {
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif, message)) {
            d.Note(message);
            d.Refuse(ImageLoadFailure::Unsupported, "такой вид изображения TIFF не поддерживается");
        }
        TIFFRGBAImage reader{};
        if (!TIFFRGBAImageBegin(&reader, tif, 1, message)) {
            d.Note(message);
            d.Damaged("TIFF");
        }
        struct Ender {
            TIFFRGBAImage* image;
            ~Ender() { TIFFRGBAImageEnd(image); }
        } ender{&reader};
        // Rows come top first and as stored: the orientation is the writer's job.
        reader.req_orientation = ORIENTATION_TOPLEFT;
        reader.orientation = ORIENTATION_TOPLEFT;
        uint32_t band = TIFFIsTiled(tif) ? Field<uint32_t>(tif, TIFFTAG_TILELENGTH, 64)
                                         : Field<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, 64);
        band = std::clamp<uint32_t>(band, 16, 1024);
        std::vector<uint32_t> raster(std::size_t{width} * band);
        std::vector<std::uint8_t> row(std::size_t{width} * 3);
        for (uint32_t top = 0; top < height; top += band) {
            const uint32_t rows = std::min(band, height - top);
            reader.row_offset = static_cast<int>(top);
            reader.col_offset = 0;
            if (!TIFFRGBAImageGet(&reader, raster.data(), width, rows) || source.failed) d.Damaged("TIFF");
            if (d.OverTime()) d.RefuseTooLong();
            for (uint32_t r = 0; r < rows; ++r) {
                const uint32_t* in = raster.data() + std::size_t{r} * width;
                for (uint32_t x = 0; x < width; ++x) {
                    row[3 * x] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
                    row[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
                    row[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
                }
                writer.PutRow(top + r, row.data(), 3);
            }
        }
    }
    float xRes = 0, yRes = 0;
    const auto unit = Field<uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xRes) == 1 && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yRes) == 1) {
        const float scale = unit == RESUNIT_CENTIMETER ? 2.54f : unit == RESUNIT_INCH ? 1.0f : 0.0f;
        if (xRes > 0 && yRes > 0 && xRes < 100000 && yRes < 100000)
            writer.SetResolution(static_cast<int>(xRes * scale + 0.5f), static_cast<int>(yRes * scale + 0.5f));
    }
    return writer.Finish();
}

}  // namespace

void DecodeTiff(Decoding& d, LoadedImage& image) {
    image.format = "TIFF";
    TiffSource source{&d};
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &OnError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &OnWarning, &source);
    // No single allocation of libtiff's may exceed what a page of the largest
    // size could need.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxImagePixels * 4));
    std::unique_ptr<TIFF, TiffCloser> tif(
        TIFFClientOpenExt("image", "rm", &source, &Read, &Write, &Seek, &Close, &Size, &Map, &Unmap, options.get()));
    if (!tif || source.failed) d.Damaged("TIFF");

    std::int64_t held = 0;
    int pages = 1;
    for (;;) {
        PixPtr page = ReadPage(tif.get(), d, source, held);
        if (!page) break;  // pages beyond what may be held at once are counted, not read
        held += std::int64_t{pixGetWidth(page.get())} * pixGetHeight(page.get());
        image.pages.push_back(std::move(page));
        if (static_cast<int>(image.pages.size()) >= d.options.maxPages || !TIFFReadDirectory(tif.get())) break;
        ++pages;
    }
    // The rest are counted by walking their directories' chain (libtiff
    // stops at a loop); a failure reading a later directory leaves the pages
    // read so far, and only the count is uncertain then.
    const auto counted = static_cast<std::int64_t>(TIFFNumberOfDirectories(tif.get()));
    image.pagesInFile = static_cast<int>(std::clamp<std::int64_t>(counted, pages, std::numeric_limits<int>::max()));
}

}  // namespace tescaro::imageio::detail
