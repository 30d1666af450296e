// libFuzzer targets of the loader alone, one a decoder family: built once for
// each with TESCARO_FUZZ_FAMILY naming it (jpeg, png, tiff, webp, heif, pdf).
// Inputs that do not start as the family's files are left out of the corpus,
// so each target's time goes to its own decoder; what is decoded is not
// recognised. Run by scripts/fuzz.

#include "sdk/imageio/ImageLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

bool OfTheFamily(const std::uint8_t* data, std::size_t size) {
    const std::string_view family = TESCARO_FUZZ_FAMILY;
    const auto starts = [&](std::string_view prefix, std::size_t at = 0) {
        return size >= at + prefix.size() && std::memcmp(data + at, prefix.data(), prefix.size()) == 0;
    };
    using namespace std::string_view_literals;
    if (family == "jpeg") return starts("\xff\xd8\xff"sv);
    if (family == "png") return starts("\x89PNG\r\n\x1a\n"sv);
    if (family == "tiff") return starts("II*\0"sv) || starts("MM\0*"sv) || starts("II+\0"sv) || starts("MM\0+"sv);
    if (family == "webp") return starts("RIFF"sv) && starts("WEBP"sv, 8);
    if (family == "heif") return starts("ftyp"sv, 4);
    if (family == "pdf") return std::string_view(reinterpret_cast<const char*>(data), size < 1024 ? size : 1024)
                                    .find("%PDF-") != std::string_view::npos;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!OfTheFamily(data, size)) return -1;
    tescaro::imageio::LoadOptions options;
    options.maxPages = 3;
    options.grayAbovePixels = tescaro::imageio::kServiceColourPagePixels;
    try {
        tescaro::imageio::LoadImageMemory(data, size, options);
    } catch (const tescaro::imageio::ImageLoadError&) {
    }
    return 0;
}
