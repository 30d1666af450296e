#include "sdk/fuzz/FuzzPipeline.h"

#include "sdk/reader/ImageFile.h"

namespace tescaro::fuzz {

PipelineOutcome LoadAndRecognize(const engine::Engine& engine, const std::uint8_t* data, std::size_t size) {
    PixPtr image;
    try {
        image = reader::LoadImageMemory(data, size);
    } catch (const reader::ImageLoadError&) {
        return PipelineOutcome::Refused;
    }
    const mrz::Report report = engine.Recognize(image.get(), mrz::DecodeOptions{});
    return report.zone ? PipelineOutcome::Decoded : PipelineOutcome::NoZone;
}

}  // namespace tescaro::fuzz
