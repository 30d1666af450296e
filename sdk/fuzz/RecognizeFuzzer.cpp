// libFuzzer target: arbitrary bytes through image loading, zone reading and
// decoding. Built only with clang (-fsanitize=fuzzer); run by scripts/fuzz.

#include "sdk/fuzz/FuzzPipeline.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One reader for the whole run: its glyph models are rendered once.
    static const auto reader = tescaro::reader::ZoneReader::Create();
    tescaro::fuzz::LoadAndRecognize(*reader, data, size);
    return 0;
}
