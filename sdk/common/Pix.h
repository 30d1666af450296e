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

// One PIX held by several owners, which may live on different threads.
// Leptonica's own reference count (pixClone) is a plain integer, not safe
// across threads: shared pixels are shared through this count instead, and
// the PIX itself keeps the one reference pixDestroy drops at the end.
using SharedPix = std::shared_ptr<PIX>;

}  // namespace tescaro
