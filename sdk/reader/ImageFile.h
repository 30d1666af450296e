#pragma once
// Loading one page image for recognition, through the service's one loader
// (sdk/imageio): JPEG, PNG, TIFF, BMP, PNM, WebP, HEIF and PDF, refused with
// a reason instead of a crash, a hang or a huge allocation.

#include "sdk/common/Pix.h"
#include "sdk/imageio/ImageLoader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tescaro::reader {

using imageio::ImageLoadError;
using imageio::ImageLoadFailure;
using imageio::kMaxImageFileBytes;
using imageio::kMaxImagePixels;
using imageio::kMaxImageSide;

// The first page of the file named by utf8Path, upright, as the loader gives
// it (1, 8 or 32 bpp, no colour map); the caller owns it. Throws ImageLoadError.
PixPtr LoadImageFile(const std::string& utf8Path);

// The same for bytes already in memory (data may be null when size is 0).
// Messages speak of "the image in memory".
PixPtr LoadImageMemory(const std::uint8_t* data, std::size_t size);

}  // namespace tescaro::reader
