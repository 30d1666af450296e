// WebP through libwebp, decoded straight into the page's own pixels.

#include "sdk/imageio/Decoding.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

namespace tescaro::imageio::detail {
namespace {

std::string StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "suspended";
        case VP8_STATUS_USER_ABORT: return "user abort";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
        default: return "status " + std::to_string(static_cast<int>(status));
    }
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const noexcept { WebPDemuxDelete(demux); }
};

}  // namespace

void DecodeWebp(Decoding& d, LoadedImage& image) {
    image.format = "WebP";
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) d.Refuse(ImageLoadFailure::Unsupported, "декодер WebP несовместим");
    const VP8StatusCode features = WebPGetFeatures(d.data, d.size, &config.input);
    if (features != VP8_STATUS_OK) {
        d.Note(StatusText(features));
        d.Damaged("WebP");
    }
    d.CheckSize(config.input.width, config.input.height);
    if (config.input.has_animation) d.Refuse(ImageLoadFailure::Unsupported, "анимированный WebP не поддерживается");

    // The container as a whole: a file cut anywhere, even after the pixels,
    // is refused, and the EXIF chunk gives the orientation.
    const WebPData whole{d.data, d.size};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole));
    if (!demux) d.Damaged("WebP");
    int orientation = 1;
    if (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) {
        WebPChunkIterator chunk;
        if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
            orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }

    const int width = config.input.width, height = config.input.height;
    PixPtr pix(pixCreateNoInit(width, height, 32));
    if (!pix) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    pixSetSpp(pix.get(), 3);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(pixGetData(pix.get()));
    config.output.u.RGBA.stride = pixGetWpl(pix.get()) * 4;
    config.output.u.RGBA.size = static_cast<size_t>(config.output.u.RGBA.stride) * static_cast<size_t>(height);
    const VP8StatusCode decoded = WebPDecode(d.data, d.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) {
        d.Note(StatusText(decoded));
        d.Damaged("WebP");
    }
    // R G B A bytes in memory are Leptonica's word order once each word is swapped.
    pixEndianByteSwap(pix.get());
    if (d.WantsGray(width, height)) {
        pix.reset(pixConvertRGBToLuminance(pix.get()));
        if (!pix) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    }
    image.pages.push_back(Upright(d, std::move(pix), orientation));
}

}  // namespace tescaro::imageio::detail
