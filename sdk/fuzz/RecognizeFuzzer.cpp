// libFuzzer target: arbitrary bytes through image loading and the engine's
// recognition. Built only with clang (-fsanitize=fuzzer); run by scripts/fuzz.

#include "sdk/fuzz/FuzzPipeline.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One engine for the whole run: its glyph models are rendered once.
    static tescaro::engine::Engine engine;
    static const bool loaded = [] {
        engine.Load();
        return true;
    }();
    static_cast<void>(loaded);
    tescaro::fuzz::LoadAndRecognize(engine, data, size);
    return 0;
}
