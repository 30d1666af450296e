#include "sdk/fuzz/FuzzPipeline.h"

#include "sdk/imageio/ImageLoader.h"

namespace tescaro::fuzz {
namespace {

constexpr std::int64_t kMaxRecognisedPixels = 2'000'000;

}  // namespace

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
        // A page of a few megapixels takes the instrumented reader tens of
        // seconds; the loader has done its part on it by now.
        if (std::int64_t{pixGetWidth(page.get())} * pixGetHeight(page.get()) > kMaxRecognisedPixels) continue;
        const mrz::Report report = engine.Recognize(page.get(), mrz::DecodeOptions{});
        if (report.zone) outcome = PipelineOutcome::Decoded;
    }
    return outcome;
}

}  // namespace tescaro::fuzz
