#pragma once

// ICU converters for the code-page layer, one set per thread: an ICU
// converter keeps conversion state and must not be shared between threads.

#include <array>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/uset.h>

namespace tescaro::locale {

// Owns a C resource and frees it with Free. One alias per resource kind.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* resource) const noexcept {
        Free(resource);
    }
};
template <typename T, auto Free>
using UniqueResource = std::unique_ptr<T, FreeWith<Free>>;

using ConverterHandle = UniqueResource<UConverter, &ucnv_close>;
using UnicodeSetHandle = UniqueResource<USet, &uset_close>;

// A converter opened for one Windows code page and set up for best fit:
// fallback mappings on, '?' as the substitute, the base-letter callback for
// characters the page lacks, U+FFFD for bytes ICU cannot map.
struct CodePageConverter {
    unsigned codePage = 0;
    ConverterHandle converter;
    // Code points the page maps, round trip or by fallback; frozen, read-only.
    UnicodeSetHandle encodable;
    // Characters U+0000-U+007F are the bytes 0x00-0x7F both ways and every
    // other byte and character stands alone (a single-byte page or UTF-8), so
    // runs of ASCII can be copied without ICU and the rest cut at ASCII.
    bool asciiTransparent = false;
    // For a single-byte page, what the converter above gives for every BMP
    // character and every byte, read from it once, so that long texts convert
    // by table lookup; null for other pages. Surrogates are not in it: a pair
    // and a lone surrogate both become '?'.
    std::unique_ptr<std::array<char, 0x10000>> bytesOfCharacters;
    std::unique_ptr<std::array<char16_t, 0x100>> charactersOfBytes;
};

// The calling thread's converter for codePage, opened on first use and kept
// until the thread ends. The reference stays valid until then.
// Throws std::invalid_argument for a code page without an ICU converter, and
// std::runtime_error when ICU fails to open or set it up.
CodePageConverter& ThreadConverter(unsigned codePage);

}  // namespace tescaro::locale
