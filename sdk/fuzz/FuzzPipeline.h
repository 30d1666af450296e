#pragma once
// What the fuzzer drives, and what its regression cases replay: arbitrary
// bytes loaded as an image (up to three pages) and, when they decode, each page
// of up to 2 megapixels recognised by the engine.

#include "sdk/engine/Engine.h"

#include <cstddef>
#include <cstdint>

namespace tescaro::fuzz {

enum class PipelineOutcome {
    Refused,  // the loader refused the bytes (ImageLoadError)
    NoZone,  // an image without a zone
    Decoded,  // a zone was read and decoded
};

// `engine` is loaded. Refusals by the loader are outcomes; anything else the
// pipeline throws, and any crash, is a fault for the fuzzer to report.
PipelineOutcome LoadAndRecognize(const engine::Engine& engine, const std::uint8_t* data, std::size_t size);

}  // namespace tescaro::fuzz
