#pragma once
// The image loader and the images it gives (scans give the same images).

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"
#include "sdk/common/Pix.h"

#include <memory>

namespace tescaro::engine {
class Engine;
}

namespace tescaro::server {

// LoadFromFile decodes a file (JPEG, PNG, TIFF, BMP, PNM) into an image; it
// needs the engine loaded. Refusals carry the reader's description.
ComPtr<IComImageLoader> MakeImageLoader(std::shared_ptr<engine::Engine> engine);

// An image holding `pix` (not null), which it owns from now on.
ComPtr<IComImage> MakeImage(PixPtr pix);

}  // namespace tescaro::server
