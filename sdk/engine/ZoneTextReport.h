#pragma once
// A zone given as text (another reader's lines), decoded and checked into a
// report like a page's: the service's zone-text recognizer and the Python
// module share it.

#include "sdk/mrz/Decoder.h"
#include "sdk/mrz/Report.h"

#include <string_view>

namespace tescaro::engine {

// Splits `text` at line breaks (a carriage return before one dropped) and
// decodes the lines with mrz::DecodeLines; the report has the time it took,
// no image (0 x 0) and no zone geometry.
mrz::Report RecognizeZoneText(std::string_view text, const mrz::DecodeOptions& options);

}  // namespace tescaro::engine
