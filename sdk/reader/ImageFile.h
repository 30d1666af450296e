#pragma once
// Loading page images for recognition: JPEG, PNG, TIFF, BMP and PNM (PBM, PGM,
// PPM, PAM), decoded by Leptonica after checks that refuse bad input with a
// reason instead of a crash or a huge allocation.

#include "sdk/common/Pix.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tescaro::reader {

// Why an image was refused.
enum class ImageLoadFailure {
    EmptyName,    // the file name is empty
    Missing,      // no file of that name
    IsFolder,     // the name is a folder
    Unreadable,   // exists, but cannot be opened or read (access, I/O error, not a regular file)
    NotAnImage,   // the contents are no image format at all (empty file included)
    Truncated,    // a known format whose data is cut short or damaged
    TooLarge,     // the declared size or the file size exceeds the limits below
    Unsupported,  // an image format other than the ones above (GIF, WebP, JPEG 2000, ...)
};

// The refusal: what() is a complete message in Russian (UTF-8) that names the
// file (or "the image in memory") and, for TooLarge, states the limit.
struct ImageLoadError : std::runtime_error {
    ImageLoadError(ImageLoadFailure kind, const std::string& message)
        : std::runtime_error(message), failure(kind) {}
    ImageLoadFailure failure;
};

// Limits checked on the declared size, before any pixel is allocated.
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;  // 100 megapixels
inline constexpr std::int64_t kMaxImageSide = 50'000;         // pixels, either side
inline constexpr std::int64_t kMaxImageFileBytes = std::int64_t{512} << 20;  // 512 MiB

// Reads and decodes the file named by utf8Path. Returns the decoded image in the
// depth Leptonica gives (1, 8 or 32 bpp, possibly colormapped; 16 bpp for
// 16-bit TIFF); the caller owns it. Throws ImageLoadError.
PixPtr LoadImageFile(const std::string& utf8Path);

// The same checks and decoding for bytes already in memory (data may be null
// when size is 0). Messages speak of "the image in memory".
PixPtr LoadImageMemory(const std::uint8_t* data, std::size_t size);

}  // namespace tescaro::reader
