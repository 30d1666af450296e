#pragma once
// The one way an image file enters the service: the loader behind
// LoadFromFile, the image-serving scanner and the fuzzer.
//
// Formats: JPEG, PNG, TIFF (every page), BMP, PNM (PBM, PGM, PPM, PAM), WebP,
// HEIC/HEIF and PDF (every page, rendered at kPdfDpi). Only regular files are
// read; sizes are checked from the header before any pixel is allocated; a
// file cut short or damaged is refused; the decoders' own messages go into the
// refusal's reason and never to standard error. Pages come out upright: the
// EXIF orientation (JPEG, PNG, WebP, TIFF's Orientation tag) and HEIF's
// rotation and mirroring are applied.

#include "sdk/common/Pix.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tescaro::imageio {

// Why an image was refused.
enum class ImageLoadFailure {
    EmptyName,  // the file name is empty
    Missing,  // no file of that name
    IsFolder,  // the name is a folder
    Unreadable,  // exists, but cannot be opened or read (access, I/O error, not a regular file, link loop)
    NotAnImage,  // the contents are no image format at all (empty file included)
    Truncated,  // a known format whose data is cut short or damaged
    TooLarge,  // the declared size or the file size exceeds the limits below
    Unsupported,  // an image format other than the ones above (GIF, JPEG 2000, encrypted PDF, ...)
};

// The refusal: what() is a complete message in Russian (UTF-8) that names the
// file (or "the image in memory") and, for TooLarge, states the limit; for a
// decoder's refusal it ends with the decoder's own words.
struct ImageLoadError : std::runtime_error {
    ImageLoadError(ImageLoadFailure kind, const std::string& message) : std::runtime_error(message), failure(kind) {}
    ImageLoadFailure failure;
};

// Limits checked on the declared size, before any pixel is allocated. Every
// page must keep within them, and the pages held at once together too.
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;  // 100 megapixels
inline constexpr std::int64_t kMaxImageSide = 50'000;  // pixels, either side
inline constexpr std::int64_t kMaxImageFileBytes = std::int64_t{512} << 20;  // 512 MiB
// Pages of a multi-page file (TIFF, PDF) decoded at most; later ones are counted, not read.
inline constexpr int kMaxPages = 10;
// The resolution PDF pages are rendered at.
inline constexpr int kPdfDpi = 300;
// The service's image objects hold a page larger than this in grey (see
// LoadOptions::grayAbovePixels): recognition reads only luminance.
inline constexpr std::int64_t kServiceColourPagePixels = 16'000'000;

// The processor time one file may cost to decode, unless LoadOptions says
// otherwise. PDF and HEIF are decoded in a worker process that is stopped at
// the limit (Poppler and libheif cannot be interrupted); the other decoders'
// work is bounded by the size limits above.
inline constexpr std::chrono::milliseconds kDecodeTimeLimit{5000};

struct LoadOptions {
    // Pages to decode, from the first (1..kMaxPages).
    int maxPages = 1;
    // A page with more pixels than this is decoded straight to 8 bpp grey (the
    // luminance Leptonica's pixConvertRGBToLuminance gives, to the bit),
    // never held in colour. The default keeps colour at any size.
    std::int64_t grayAbovePixels = std::numeric_limits<std::int64_t>::max();
    // A file whose decoding would take longer is refused as TooLarge, with a
    // reason that says so.
    std::chrono::milliseconds timeLimit = kDecodeTimeLimit;
    // A caller's own, lower pixel limit for a page (the fuzzers', to keep
    // each input cheap); kMaxImagePixels holds whatever is asked.
    std::int64_t maxPixels = kMaxImagePixels;
};

struct LoadedImage {
    // Upright pages in file order, at least one: 8 bpp grey (no colormap) for
    // grey, black-and-white and 16-bit grey sources and for pages decoded
    // grey, else 32 bpp colour (spp 3; alpha dropped). Each carries the
    // file's resolution when it has one.
    std::vector<PixPtr> pages;
    // Pages the file holds, every one counted, at least pages.size().
    int pagesInFile = 1;
    // "JPEG", "PNG", "TIFF", "BMP", "PNM", "WebP", "HEIF", "PDF".
    std::string format;
};

// Reads and decodes the file named by utf8Path. Throws ImageLoadError.
LoadedImage LoadImageFile(const std::string& utf8Path, const LoadOptions& options = {});

// The same checks and decoding for bytes already in memory (data may be null
// when size is 0). Messages speak of "the image in memory".
LoadedImage LoadImageMemory(const std::uint8_t* data, std::size_t size, const LoadOptions& options = {});

}  // namespace tescaro::imageio
