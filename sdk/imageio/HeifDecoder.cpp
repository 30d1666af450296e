// HEIC/HEIF through libheif (HEVC by libde265; AVIF when a decoder is there).
// libheif applies the file's rotation and mirroring (irot, imir) itself; by
// the format's rules they, not an EXIF Orientation, say what is upright.

#include "sdk/imageio/Decoding.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <mutex>

namespace tescaro::imageio::detail {
namespace {

struct ContextFreer {
    void operator()(heif_context* context) const noexcept { heif_context_free(context); }
};
struct HandleReleaser {
    void operator()(heif_image_handle* handle) const noexcept { heif_image_handle_release(handle); }
};
struct ImageReleaser {
    void operator()(heif_image* image) const noexcept { heif_image_release(image); }
};
struct OptionsFreer {
    void operator()(heif_decoding_options* options) const noexcept { heif_decoding_options_free(options); }
};

// How the codec's Y'CbCr turns into R'G'B': the matrix's luma weights of red
// and blue, and whether the values use the full 0..255 range.
struct Conversion {
    double kr = 0.299, kb = 0.114;  // BT.601, libheif's default
    bool fullRange = true;
};

Conversion ConversionOf(const heif_image* decoded) {
    Conversion c;
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_get_nclx_color_profile(decoded, &nclx).code != heif_error_Ok || nclx == nullptr) return c;
    switch (nclx->matrix_coefficients) {
        case heif_matrix_coefficients_ITU_R_BT_709_5: c.kr = 0.2126, c.kb = 0.0722; break;
        case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
        case heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance: c.kr = 0.2627, c.kb = 0.0593; break;
        default: break;
    }
    c.fullRange = nclx->full_range_flag != 0;
    heif_nclx_color_profile_free(nclx);
    return c;
}

std::uint8_t Clamped(double value) { return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); }

// The page from 8-bit Y'CbCr (4:2:0, 4:2:2, 4:4:4), R'G'B' or grey planes, a
// row at a time; nothing when the image is of another kind (RGB, deeper samples),
// which libheif is then asked to convert.
std::optional<PixPtr> FromPlanes(Decoding& d, const heif_image* decoded) {
    const heif_colorspace space = heif_image_get_colorspace(decoded);
    const heif_chroma chroma = heif_image_get_chroma_format(decoded);
    const bool grey = space == heif_colorspace_monochrome && chroma == heif_chroma_monochrome;
    // Planar R'G'B' (a stream coded with the identity matrix) is the same
    // walk with no matrix: G, B and R stand where Y', Cb and Cr would.
    const bool planarRgb = space == heif_colorspace_RGB && chroma == heif_chroma_444;
    if (!grey && !planarRgb &&
        !(space == heif_colorspace_YCbCr &&
          (chroma == heif_chroma_420 || chroma == heif_chroma_422 || chroma == heif_chroma_444)))
        return std::nullopt;
    const heif_channel first = planarRgb ? heif_channel_G : heif_channel_Y;
    const heif_channel second = planarRgb ? heif_channel_B : heif_channel_Cb;
    const heif_channel third = planarRgb ? heif_channel_R : heif_channel_Cr;
    if (heif_image_get_bits_per_pixel(decoded, first) != 8) return std::nullopt;
    if (!grey &&
        (heif_image_get_bits_per_pixel(decoded, second) != 8 || heif_image_get_bits_per_pixel(decoded, third) != 8))
        return std::nullopt;
    const int width = heif_image_get_width(decoded, first);
    const int height = heif_image_get_height(decoded, first);
    d.CheckSize(width, height);
    int yStride = 0, cbStride = 0, crStride = 0;
    const std::uint8_t* luma = heif_image_get_plane_readonly(decoded, first, &yStride);
    const std::uint8_t* cb = grey ? nullptr : heif_image_get_plane_readonly(decoded, second, &cbStride);
    const std::uint8_t* cr = grey ? nullptr : heif_image_get_plane_readonly(decoded, third, &crStride);
    const int shiftX = chroma == heif_chroma_444 ? 0 : 1, shiftY = chroma == heif_chroma_420 ? 1 : 0;
    if (luma == nullptr || yStride < width || (!grey && (cb == nullptr || cr == nullptr))) d.Damaged("HEIF");
    if (!grey) {
        const int chromaWidth = (width + shiftX) >> shiftX, chromaHeight = (height + shiftY) >> shiftY;
        if (cbStride < chromaWidth || crStride < chromaWidth || heif_image_get_height(decoded, second) < chromaHeight ||
            heif_image_get_height(decoded, third) < chromaHeight)
            d.Damaged("HEIF");
    }
    const Conversion c = ConversionOf(decoded);
    const double lumaScale = c.fullRange ? 1.0 : 255.0 / 219.0, lumaOffset = c.fullRange ? 0.0 : 16.0;
    const double chromaScale = c.fullRange ? 1.0 : 255.0 / 224.0;
    const double kg = 1.0 - c.kr - c.kb;
    PageWriter writer(d, width, height, 1, grey ? PageDepth::Gray : PageDepth::Colour);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* lumaRow = luma + static_cast<std::ptrdiff_t>(y) * yStride;
        if (grey) {
            for (int x = 0; x < width; ++x)
                row[static_cast<std::size_t>(x)] = Clamped((lumaRow[x] - lumaOffset) * lumaScale);
            writer.PutRow(y, row.data(), 1);
            continue;
        }
        const std::uint8_t* cbRow = cb + static_cast<std::ptrdiff_t>(y >> shiftY) * cbStride;
        const std::uint8_t* crRow = cr + static_cast<std::ptrdiff_t>(y >> shiftY) * crStride;
        if (planarRgb) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* out = &row[static_cast<std::size_t>(x) * 3];
                out[0] = crRow[x];
                out[1] = lumaRow[x];
                out[2] = cbRow[x];
            }
            writer.PutRow(y, row.data(), 3);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const double l = (lumaRow[x] - lumaOffset) * lumaScale;
            const double u = (cbRow[x >> shiftX] - 128.0) * chromaScale;
            const double v = (crRow[x >> shiftX] - 128.0) * chromaScale;
            const double r = l + 2.0 * (1.0 - c.kr) * v;
            const double b = l + 2.0 * (1.0 - c.kb) * u;
            const double g = (l - c.kr * r - c.kb * b) / kg;
            std::uint8_t* out = &row[static_cast<std::size_t>(x) * 3];
            out[0] = Clamped(r);
            out[1] = Clamped(g);
            out[2] = Clamped(b);
        }
        writer.PutRow(y, row.data(), 3);
    }
    return writer.Finish();
}

void Check(Decoding& d, const heif_error& error) {
    if (error.code == heif_error_Ok) return;
    d.Note(error.message ? error.message : "error");
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype ||
        error.code == heif_error_Plugin_loading_error)
        d.Refuse(ImageLoadFailure::Unsupported, "такой вид изображения HEIF не поддерживается");
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        d.Refuse(ImageLoadFailure::TooLarge, "размер изображения больше допустимого");
    if (error.code == heif_error_Memory_allocation_error)
        d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    d.Damaged("HEIF");
}

}  // namespace

void DecodeHeif(Decoding& d, LoadedImage& image) {
    image.format = "HEIF";
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); });

    std::unique_ptr<heif_context, ContextFreer> context(heif_context_alloc());
    if (!context) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    // libheif's own limit, on every size it reads (a side must be below it).
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxImageSide) + 1);
    Check(d, heif_context_read_from_memory_without_copy(context.get(), d.data, d.size, nullptr));
    heif_image_handle* primary = nullptr;
    Check(d, heif_context_get_primary_image_handle(context.get(), &primary));
    const std::unique_ptr<heif_image_handle, HandleReleaser> handle(primary);
    // The stored size bounds what decoding allocates, whatever the rotation.
    d.CheckSize(heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get()));
    const int declaredWidth = heif_image_handle_get_width(handle.get());
    const int declaredHeight = heif_image_handle_get_height(handle.get());
    d.CheckSize(declaredWidth, declaredHeight);
    // What decoding makes may be larger than the size the handle declares:
    // a grid's own description gives the size of the image its tiles are
    // pasted into. libheif checks that size against its limit before it
    // allocates, so the limit is brought down to the declared size (a grid's
    // tiles may reach past the image's edge, so never below a tile's usual
    // size).
    constexpr int kLargestTile = 2048;
    heif_context_set_maximum_image_size_limit(context.get(),
                                              std::max({declaredWidth, declaredHeight, kLargestTile}) + 1);

    const std::unique_ptr<heif_decoding_options, OptionsFreer> options(heif_decoding_options_alloc());
    // The image as the codec gives it, without libheif's conversion to RGB:
    // that conversion would hold a second, larger copy of the image beside
    // the decoded planes (4.5 bytes a pixel in all). The rows are converted
    // here, one at a time, as they go into the page.
    heif_image* nativeImage = nullptr;
    Check(d, heif_decode_image(handle.get(), &nativeImage, heif_colorspace_undefined, heif_chroma_undefined,
                               options.get()));
    std::unique_ptr<heif_image, ImageReleaser> decoded(nativeImage);
    if (std::optional<PixPtr> page = FromPlanes(d, decoded.get())) {
        image.pages.push_back(std::move(*page));
        image.pagesInFile = 1;
        return;
    }
    decoded.reset();
    heif_image* decodedImage = nullptr;
    Check(d, heif_decode_image(handle.get(), &decodedImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                               options.get()));
    decoded.reset(decodedImage);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    d.CheckSize(width, height);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || stride < width * 3) d.Damaged("HEIF");
    PageWriter writer(d, width, height, 1, PageDepth::Colour);
    for (int y = 0; y < height; ++y)
        writer.PutRow(y, plane + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), 3);
    image.pages.push_back(writer.Finish());
    image.pagesInFile = 1;
}

}  // namespace tescaro::imageio::detail
