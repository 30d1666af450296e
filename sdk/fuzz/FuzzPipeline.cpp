#include "sdk/fuzz/FuzzPipeline.h"

#include "sdk/imageio/ImageLoader.h"

namespace tescaro::fuzz {

PipelineOutcome LoadAndRecognize(const engine::Engine& engine, const std::uint8_t* data, std::size_t size) {
    // Up to three pages: the page loop of TIFF and PDF is exercised without
    // letting one input cost ten recognitions.
    imageio::LoadOptions options;
    options.maxPages = 3;
    options.grayAbovePixels = imageio::kServiceColourPagePixels;
    imageio::LoadedImage image;
    try {
        image = imageio::LoadImageMemory(data, size, options);
    } catch (const imageio::ImageLoadError&) {
        return PipelineOutcome::Refused;
    }
    PipelineOutcome outcome = PipelineOutcome::NoZone;
    for (const PixPtr& page : image.pages) {
        const mrz::Report report = engine.Recognize(page.get(), mrz::DecodeOptions{});
        if (report.zone) outcome = PipelineOutcome::Decoded;
    }
    return outcome;
}

}  // namespace tescaro::fuzz
