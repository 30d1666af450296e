#pragma once
// The decoders that live in modules of their own (HEIF: libheif with its
// codecs; PDF: Poppler with NSS and its colour management), reached through
// DecoderModule.h on the first file of their format. A build with
// TESCARO_DECODER_MODULES off links them in instead (the fuzzer's).

#include "sdk/imageio/Decoding.h"

namespace tescaro::imageio::detail {

enum class ModuleDecoder { Heif, Pdf };

// Decodes like DecodeHeif or DecodePdf. When the module cannot be loaded,
// the decoding is refused as Unreadable, with a reason naming the module,
// and the loader's reason is written once to standard error.
void DecodeInModule(ModuleDecoder decoder, Decoding& decoding, LoadedImage& image);

// The HEIF test of the loader's format sniffing, without libheif: whether the
// file type box's major brand is one that libheif takes for HEIF (data: the
// file's first bytes, at least 12 for a yes).
bool IsHeifFileType(const std::uint8_t* data, std::size_t size);

}  // namespace tescaro::imageio::detail
