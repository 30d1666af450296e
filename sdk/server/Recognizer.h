#pragma once
// The recognizer: finds and reads the machine-readable zone of an image.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"
#include "sdk/common/Pix.h"
#include "sdk/mrz/Decoder.h"
#include "sdk/mrz/Report.h"

#include <memory>

namespace tescaro::engine {
class Engine;
}

namespace tescaro::server {

// Recognize(image, settings) needs the engine loaded and both arguments made
// by this service. A page without a zone is a result whose status says so.
ComPtr<IComRecognizer> MakeRecognizer(std::shared_ptr<engine::Engine> engine);

}  // namespace tescaro::server
