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
    if (family == "pdf")
        return std::string_view(reinterpret_cast<const char*>(data), size < 1024 ? size : 1024).find("%PDF-") !=
               std::string_view::npos;
    return false;
}

}  // namespace

#ifdef TESCARO_FUZZ_POPPLER
#include <poppler/cpp/poppler-document.h>

#include <memory>

// Poppler builds its global state (fonts found through fontconfig) with its
// first document and drops it with its last; one document held for the
// whole run keeps it, as the decoding worker has it for its one file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const char kEmpty[] = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    static std::unique_ptr<poppler::document> held(poppler::document::load_from_raw_data(kEmpty, sizeof kEmpty - 1));
    return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!OfTheFamily(data, size)) return -1;
    tescaro::imageio::LoadOptions options;
    options.maxPages = 3;
    options.grayAbovePixels = tescaro::imageio::kServiceColourPagePixels;
    // Pages of a few megapixels cost the instrumented pixel loops tens of
    // milliseconds; the size checks are tried all the same.
    options.maxPixels = 2'000'000;
    try {
        tescaro::imageio::LoadImageMemory(data, size, options);
    } catch (const tescaro::imageio::ImageLoadError&) {}
    return 0;
}
