// HEIC/HEIF through libheif (HEVC by libde265; AVIF when a decoder is there).
// libheif applies the file's rotation and mirroring (irot, imir) itself; by
// the format's rules they, not an EXIF Orientation, say what is upright.

#include "sdk/imageio/Decoding.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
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
    heif_image* decodedImage = nullptr;
    Check(d, heif_decode_image(handle.get(), &decodedImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                               options.get()));
    const std::unique_ptr<heif_image, ImageReleaser> decoded(decodedImage);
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
