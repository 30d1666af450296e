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
// The recognizer also answers IComZoneTextRecognizer (zone lines given as
// text), and its results IComRecognitionZoneImage.
ComPtr<IComRecognizer> MakeRecognizer(std::shared_ptr<engine::Engine> engine);

struct ImageData;

// The pages of an image in order until one holds a zone: the report of that
// page, or of the first when none does. A file of several pages gets a
// warning with code "Page" that names the page read (or says that none of
// the pages looked at held a zone); time and memory are those of every page
// tried. A single page is the engine's report as it is. When `page` is not
// null it is set to the page the report is of (owned by `image`).
mrz::Report RecognizeImage(const engine::Engine& engine, const ImageData& image, const mrz::DecodeOptions& options,
                           PIX** page = nullptr);

// Another owner of `page`, one of `image`'s pages; empty when it is none.
SharedPix PageHolding(const ImageData& image, const PIX* page);

}  // namespace tescaro::server
