// WebP through libwebp, decoded straight into the page's own pixels.

#include "sdk/imageio/Decoding.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

// Limited-range luma (16..235) spread to 0..255, in Leptonica's byte order.
TESCARO_PIXEL_LOOP void SpreadLuma(PIX* pix) {
    std::array<std::uint8_t, 256> spread{};
    for (int y = 0; y < 256; ++y)
        spread[static_cast<std::size_t>(y)] =
            static_cast<std::uint8_t>(std::clamp((y - 16) * 255.0 / 219.0 + 0.5, 0.0, 255.0));
    auto* bytes = reinterpret_cast<std::uint8_t*>(pixGetData(pix));
    const std::size_t count =
        static_cast<std::size_t>(pixGetWpl(pix)) * 4 * static_cast<std::size_t>(pixGetHeight(pix));
    for (std::size_t i = 0; i < count; ++i) bytes[i] = spread[bytes[i]];
    // Bytes in memory are Leptonica's word order once each word is swapped.
    pixEndianByteSwap(pix);
}

void Decode(Decoding& d, WebPDecoderConfig& config) {
    const VP8StatusCode decoded = WebPDecode(d.data, d.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) {
        d.Note(StatusText(decoded));
        d.Damaged("WebP");
    }
}

// A page that is to be grey, from libwebp's Y'CbCr output: its luma written
// straight into the 8-bit page. A lossless file's decoder holds the whole
// image at 4 bytes a pixel; an RGBA page beside it made 8 bytes a pixel, this
// makes 5.25. The chroma is of no use to a grey page: Cb and Cr are both
// written into one temporary of a quarter of a byte a pixel, each write within
// it, and what it ends up holding is never read. The luma is limited-range
// BT.601 (16..235), spread to 0..255 here.
PixPtr GrayPage(Decoding& d, WebPDecoderConfig& config) {
    const int width = config.input.width, height = config.input.height;
    PixPtr pix(pixCreateNoInit(width, height, 8));
    if (!pix) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    const auto chromaWidth = static_cast<std::size_t>((width + 1) / 2);
    const auto chromaHeight = static_cast<std::size_t>((height + 1) / 2);
    std::unique_ptr<std::uint8_t[]> chroma(new (std::nothrow) std::uint8_t[chromaWidth * chromaHeight]);
    if (!chroma) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    config.output.colorspace = MODE_YUV;
    config.output.is_external_memory = 1;
    WebPYUVABuffer& planes = config.output.u.YUVA;
    planes.y = reinterpret_cast<uint8_t*>(pixGetData(pix.get()));
    planes.y_stride = pixGetWpl(pix.get()) * 4;
    planes.y_size = static_cast<size_t>(planes.y_stride) * static_cast<size_t>(height);
    planes.u = planes.v = chroma.get();
    planes.u_stride = planes.v_stride = static_cast<int>(chromaWidth);
    planes.u_size = planes.v_size = chromaWidth * chromaHeight;
    Decode(d, config);
    chroma.reset();
    SpreadLuma(pix.get());
    return pix;
}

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
    if (d.WantsGray(width, height)) {
        image.pages.push_back(Upright(d, GrayPage(d, config), orientation));
        return;
    }
    PixPtr pix(pixCreateNoInit(width, height, 32));
    if (!pix) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    pixSetSpp(pix.get(), 3);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(pixGetData(pix.get()));
    config.output.u.RGBA.stride = pixGetWpl(pix.get()) * 4;
    config.output.u.RGBA.size = static_cast<size_t>(config.output.u.RGBA.stride) * static_cast<size_t>(height);
    Decode(d, config);
    // R G B A bytes in memory are Leptonica's word order once each word is swapped.
    pixEndianByteSwap(pix.get());
    image.pages.push_back(Upright(d, std::move(pix), orientation));
}

}  // namespace tescaro::imageio::detail
