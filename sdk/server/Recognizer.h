#pragma once
// The recognizer: finds and reads the machine-readable zone of an image.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"
#include "sdk/common/Pix.h"
#include "sdk/mrz/Decoder.h"
#include "sdk/mrz/Report.h"

#include <memory>

namespace tescaro::reader {
class ZoneReader;
}

namespace tescaro::server {

class Engine;

// Recognize(image, settings) needs the engine loaded and both arguments made
// by this service. A page without a zone is a result whose status says so.
ComPtr<IComRecognizer> MakeRecognizer(std::shared_ptr<Engine> engine);

// One recognition, measured (time on the steady clock, memory by
// AllocationMeter). The image is only read.
mrz::Report RecognizePage(const reader::ZoneReader& reader, PIX* image, const mrz::DecodeOptions& options);

}  // namespace tescaro::server
