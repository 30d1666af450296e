// libFuzzer targets of the loader alone, one a decoder family: built once for
// each with TESCARO_FUZZ_FAMILY naming it (jpeg, png, tiff, webp, heif, pdf).
// Inputs that do not start as the family's files are left out of the corpus,
// so each target's time goes to its own decoder; what is decoded is not
// recognised. Run by scripts/fuzz.

#include "sdk/imageio/DecoderModules.h"
#include "sdk/imageio/ImageLoader.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Whether the loader hands these bytes to the family's decoder: its own
// sniffing decides (a file type box with a brand that is not HEIF's, but
// "%PDF-" in its first bytes, is a PDF: Poppler's).
bool OfTheFamily(const std::uint8_t* data, std::size_t size) {
    std::string family = TESCARO_FUZZ_FAMILY;
    std::string format(tescaro::imageio::detail::SniffedFormat(data, size));
    for (std::string* name : {&family, &format})
        std::transform(name->begin(), name->end(), name->begin(), [](unsigned char c) { return std::tolower(c); });
    return !format.empty() && format == family;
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
    // The service decodes pages above its colour size grey; the fuzzers' pages
    // are smaller, so every other input asks for grey at any size, and the
    // decoders' grey paths are fuzzed too.
    options.grayAbovePixels = (data[size - 1] & 1) != 0 ? 0 : tescaro::imageio::kServiceColourPagePixels;
    // Pages of a few megapixels cost the instrumented pixel loops tens of
    // milliseconds; the size checks are tried all the same.
    options.maxPixels = 2'000'000;
    try {
        tescaro::imageio::LoadImageMemory(data, size, options);
    } catch (const tescaro::imageio::ImageLoadError&) {}
    return 0;
}
