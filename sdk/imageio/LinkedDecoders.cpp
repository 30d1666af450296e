// DecodeInModule for a build that links the HEIF and PDF decoders in (the
// fuzzer's: its coverage and sanitizer runtime then reach them directly).

#include "sdk/imageio/DecoderModules.h"

namespace tescaro::imageio::detail {

void DecodeInModule(ModuleDecoder decoder, Decoding& d, LoadedImage& image) {
    if (decoder == ModuleDecoder::Heif)
        DecodeHeif(d, image);
    else
        DecodePdf(d, image);
}

}  // namespace tescaro::imageio::detail
