#pragma once
// Owning handle on a Leptonica image, shared by the service's engine parts.

#include <leptonica/allheaders.h>

#include <memory>

namespace tescaro {

struct PixDeleter {
    void operator()(PIX* pix) const noexcept { pixDestroy(&pix); }
};

// Owns one reference on a PIX; pixDestroy drops it.
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

}  // namespace tescaro
