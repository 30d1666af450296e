#pragma once
// The decoders that live outside the loader: HEIF (libheif with its codecs)
// in a module of its own, reached through DecoderModule.h; PDF (Poppler with
// NSS and its colour management) linked into a worker process. Both are
// decoded in the worker, one process a file (DecodingWorker.h), which loads
// the HEIF module on its first HEIF file: whatever the codecs print stays
// there. A build with TESCARO_DECODER_MODULES off links both in instead
// (the fuzzer's).

#include "sdk/imageio/Decoding.h"

#include <string_view>

namespace tescaro::imageio::detail {

enum class ModuleDecoder { Heif, Pdf };

// Decodes like DecodeHeif or DecodePdf. When the module or the worker cannot
// be found, the decoding is refused as Unreadable, with a reason naming it
// (for the module, the loader's reason is written once to standard error).
void DecodeInModule(ModuleDecoder decoder, Decoding& decoding, LoadedImage& image);

// Whether the HEIF module is installed where its loader looks for it.
bool HeifModuleInstalled();
// Decodes HEIF with its module, loaded into this process on first use (the
// worker's way); refused as Unreadable, naming the module, without it.
void DecodeHeifWithModule(Decoding& decoding, LoadedImage& image);

// The HEIF test of the loader's format sniffing, without libheif: whether the
// file type box's major brand is one that libheif takes for HEIF (data: the
// file's first bytes, at least 12 for a yes).
bool IsHeifFileType(const std::uint8_t* data, std::size_t size);

// The format the loader takes these bytes for, named as LoadedImage::format
// names it ("JPEG" ... "PDF"); empty when it would not decode them at all.
// The loader's fuzz targets keep each to its own decoder by it.
std::string_view SniffedFormat(const std::uint8_t* data, std::size_t size);

}  // namespace tescaro::imageio::detail
