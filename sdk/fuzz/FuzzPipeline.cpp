#include "sdk/fuzz/FuzzPipeline.h"

#include "sdk/mrz/Decoder.h"
#include "sdk/reader/ImageFile.h"

namespace tescaro::fuzz {

PipelineOutcome LoadAndRecognize(const reader::ZoneReader& reader, const std::uint8_t* data, std::size_t size) {
    PixPtr image;
    try {
        image = reader::LoadImageMemory(data, size);
    } catch (const reader::ImageLoadError&) {
        return PipelineOutcome::Refused;
    }
    const reader::ZoneReading reading = reader.Read(image.get());
    if (!reading.found) return PipelineOutcome::NoZone;
    const mrz::Decoded decoded = mrz::DecodeCells(reading.cells);
    static_cast<void>(decoded);
    return PipelineOutcome::Decoded;
}

}  // namespace tescaro::fuzz
