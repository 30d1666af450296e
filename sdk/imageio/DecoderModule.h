#pragma once
// The entry point of a decoder module (libtescaro_heif.so):
// a C table, so that no exception and no library object crosses between the
// module and the loader. Pages are Leptonica images; Leptonica is one shared
// library in the process, so whoever holds a page destroys it.

#include "sdk/imageio/ImageLoader.h"

#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// One decoding. The loader fills the first part and zeroes the rest.
struct TescaroDecodeCall {
    const std::uint8_t* data;
    std::size_t size;
    const char* origin;  // "из файла «…»" or "из памяти", for messages
    const tescaro::imageio::LoadOptions* options;  // maxPages already within 1..kMaxPages

    // The module's answer. On success: pageCount pages (the loader owns them)
    // and pagesInFile. On failure (failure != 0) no page, and the complete
    // message handed to setMessage.
    PIX* pages[tescaro::imageio::kMaxPages];
    int pageCount;
    int pagesInFile;
    int failure;  // 0, 1 + ImageLoadFailure, kDecodeOutOfMemory or kDecodeFailedOtherwise
    void* messageTarget;
    void (*setMessage)(void* messageTarget, const char* message);  // copies the text; never throws
};

// Failures that are no refusal of the image: memory ran out (std::bad_alloc
// for the loader's caller), or another error of the module (its message).
inline constexpr int kDecodeOutOfMemory = -2;
inline constexpr int kDecodeFailedOtherwise = -1;

inline constexpr int kDecoderModuleVersion = 1;

// What the module's TescaroModuleEntry returns (see PrivateModule.h).
struct TescaroDecoderModule {
    int version;  // kDecoderModuleVersion, first
    const char* format;  // "HEIF", "PDF"
    void (*decode)(TescaroDecodeCall* call);  // never throws
};

}  // extern "C"
