// HEIC/HEIF through libheif (HEVC by libde265; AVIF when a decoder is there).
// libheif applies the file's rotation and mirroring (irot, imir) itself; by
// the format's rules they, not an EXIF Orientation, say what is upright.

#include "sdk/imageio/Decoding.h"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The boxes of an ISO base media file, read with every length checked.
class Boxes {
public:
    Boxes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Big-endian unsigned of `bytes` (0..8) at `at`; nothing past the end.
    std::optional<std::uint64_t> Number(std::size_t at, int bytes) const {
        if (bytes < 0 || bytes > 8 || at > size_ || static_cast<std::size_t>(bytes) > size_ - at) return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | data_[at + static_cast<std::size_t>(i)];
        return value;
    }

    // The body (after the header) and end of the first box of this type
    // among those from `from` to `to`.
    std::optional<std::pair<std::size_t, std::size_t>> Find(std::size_t from, std::size_t to, const char* type) const {
        for (std::size_t at = from; at + 8 <= to;) {
            const std::optional<std::uint64_t> small = Number(at, 4);
            std::uint64_t length = *small;
            std::size_t header = 8;
            if (length == 1) {
                const std::optional<std::uint64_t> large = Number(at + 8, 8);
                if (!large) return std::nullopt;
                length = *large;
                header = 16;
            } else if (length == 0) {
                length = to - at;
            }
            if (length < header || length > to - at) return std::nullopt;
            if (std::memcmp(data_ + at + 4, type, 4) == 0) return std::pair{at + header, at + length};
            at += length;
        }
        return std::nullopt;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The output size a grid item's description gives, when the primary item is
// a grid ("no grid" when it is not; nothing when the description cannot be
// found or read). libheif checks that size against its limit side by side
// only, and allocates the whole image before it decodes any tile.
struct GridSize {
    bool grid = false;
    std::uint64_t width = 0, height = 0;
};
std::optional<GridSize> PrimaryGridSize(const std::uint8_t* data, std::size_t size) {
    const Boxes boxes(data, size);
    const auto meta = boxes.Find(0, size, "meta");
    if (!meta) return std::nullopt;
    const std::size_t from = meta->first + 4, to = meta->second;  // a full box
    const auto pitm = boxes.Find(from, to, "pitm");
    const auto iinf = boxes.Find(from, to, "iinf");
    const auto iloc = boxes.Find(from, to, "iloc");
    if (!pitm || !iinf || !iloc) return std::nullopt;
    const std::uint64_t pitmVersion = boxes.Number(pitm->first, 1).value_or(0);
    const std::optional<std::uint64_t> primary = boxes.Number(pitm->first + 4, pitmVersion == 0 ? 2 : 4);
    if (!primary) return std::nullopt;
    // Every item's type, from the item information entries (version 2 or 3).
    std::vector<std::pair<std::uint64_t, std::string>> types;
    const std::uint64_t iinfVersion = boxes.Number(iinf->first, 1).value_or(0);
    for (std::size_t at = iinf->first + 4 + (iinfVersion == 0 ? 2 : 4);;) {
        const auto infe = boxes.Find(at, iinf->second, "infe");
        if (!infe) break;
        const std::uint64_t version = boxes.Number(infe->first, 1).value_or(0);
        if (version >= 2) {
            const int idBytes = version == 2 ? 2 : 4;
            const std::optional<std::uint64_t> id = boxes.Number(infe->first + 4, idBytes);
            const std::size_t type = infe->first + 4 + static_cast<std::size_t>(idBytes) + 2;
            if (!id || type + 4 > infe->second) return std::nullopt;
            types.emplace_back(*id, std::string(reinterpret_cast<const char*>(data + type), 4));
        }
        at = infe->second;
    }
    const auto typeOf = [&](std::uint64_t id) -> std::optional<std::string> {
        for (const auto& [item, type] : types)
            if (item == id) return type;
        return std::nullopt;
    };
    // An image derived from others (a grid's tiles, an identity's source)
    // must be derived from images: libheif 1.15 asserts that each one is,
    // and aborts the process when an item without an image's entry is named.
    if (const auto iref = boxes.Find(from, to, "iref")) {
        const int idBytes = boxes.Number(iref->first, 1).value_or(0) == 0 ? 2 : 4;
        for (std::size_t at = iref->first + 4;;) {
            const auto dimg = boxes.Find(at, iref->second, "dimg");
            if (!dimg) break;
            const std::optional<std::uint64_t> count = boxes.Number(dimg->first + static_cast<std::size_t>(idBytes), 2);
            if (!count) return std::nullopt;
            for (std::uint64_t i = 0; i < *count; ++i) {
                const std::optional<std::uint64_t> source = boxes.Number(
                    dimg->first + static_cast<std::size_t>(idBytes) + 2 + i * static_cast<std::size_t>(idBytes),
                    idBytes);
                if (!source) return std::nullopt;
                static constexpr std::string_view kImages[] = {"hvc1", "av01", "grid", "iden",
                                                               "iovl", "jpeg", "unci", "vvc1"};
                const std::optional<std::string> type = typeOf(*source);
                if (!type || std::find(std::begin(kImages), std::end(kImages), *type) == std::end(kImages))
                    return std::nullopt;
            }
            at = dimg->second;
        }
    }
    const std::optional<std::string> primaryType = typeOf(*primary);
    if (!primaryType) return std::nullopt;
    const bool grid = *primaryType == "grid";
    if (!grid) return GridSize{};
    // Where its description is: the item's extents in the file or in idat.
    const std::uint64_t ilocVersion = boxes.Number(iloc->first, 1).value_or(3);
    const std::optional<std::uint64_t> sizes = boxes.Number(iloc->first + 4, 2);
    if (!sizes || ilocVersion > 2) return std::nullopt;
    const int offsetBytes = static_cast<int>(*sizes >> 12), lengthBytes = static_cast<int>(*sizes >> 8 & 15);
    const int baseBytes = static_cast<int>(*sizes >> 4 & 15),
              indexBytes = ilocVersion >= 1 ? static_cast<int>(*sizes & 15) : 0;
    const int idBytes = ilocVersion == 2 ? 4 : 2;
    std::size_t at = iloc->first + 6;
    const std::optional<std::uint64_t> items = boxes.Number(at, idBytes);
    if (!items) return std::nullopt;
    at += static_cast<std::size_t>(idBytes);
    std::vector<std::uint8_t> description;
    for (std::uint64_t item = 0; item < *items && at < iloc->second; ++item) {
        const std::optional<std::uint64_t> id = boxes.Number(at, idBytes);
        at += static_cast<std::size_t>(idBytes);
        const std::optional<std::uint64_t> method = ilocVersion >= 1 ? boxes.Number(at, 2) : std::uint64_t{0};
        if (ilocVersion >= 1) at += 2;
        at += 2;  // data reference index
        const std::optional<std::uint64_t> base = boxes.Number(at, baseBytes);
        at += static_cast<std::size_t>(baseBytes);
        const std::optional<std::uint64_t> extents = boxes.Number(at, 2);
        at += 2;
        if (!id || !method || !base || !extents) return std::nullopt;
        for (std::uint64_t extent = 0; extent < *extents; ++extent) {
            at += static_cast<std::size_t>(indexBytes);
            const std::optional<std::uint64_t> offset = boxes.Number(at, offsetBytes);
            at += static_cast<std::size_t>(offsetBytes);
            const std::optional<std::uint64_t> length = boxes.Number(at, lengthBytes);
            at += static_cast<std::size_t>(lengthBytes);
            if (!offset || !length || at > iloc->second) return std::nullopt;
            if (*id != *primary || description.size() >= 16) continue;
            std::size_t start = 0, end = size;
            if ((*method & 15) == 1) {
                const auto idat = boxes.Find(from, to, "idat");
                if (!idat) return std::nullopt;
                start = idat->first;
                end = idat->second;
            } else if ((*method & 15) != 0) {
                return std::nullopt;
            }
            const std::uint64_t begin = *base + *offset;
            if (begin > end - start) return std::nullopt;
            const std::uint64_t take =
                std::min<std::uint64_t>({*length == 0 ? end - start - begin : *length, 16, end - start - begin});
            description.insert(description.end(), data + start + begin, data + start + begin + take);
        }
    }
    // Version, flags (bit 0: 32-bit sizes), rows and columns less one, width, height.
    const Boxes read(description.data(), description.size());
    const int sideBytes = description.size() > 1 && (description[1] & 1) ? 4 : 2;
    const std::optional<std::uint64_t> width = read.Number(4, sideBytes);
    const std::optional<std::uint64_t> height = read.Number(4 + static_cast<std::size_t>(sideBytes), sideBytes);
    if (!width || !height) return std::nullopt;
    return GridSize{true, *width, *height};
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
    // libheif checks a grid's own size side by side only, which lets a grid
    // of a long, narrow declared size be as wide as it is long: its
    // description is read here and its area checked before decoding.
    const std::optional<GridSize> grid = PrimaryGridSize(d.data, d.size);
    if (!grid) d.Damaged("HEIF");
    if (grid->grid)
        d.CheckSize(static_cast<std::int64_t>(std::min<std::uint64_t>(grid->width, INT32_MAX)),
                    static_cast<std::int64_t>(std::min<std::uint64_t>(grid->height, INT32_MAX)));
    // The codec's own size is the declared one rounded up to whole coding
    // blocks (64 pixels at most in HEVC), and is checked against the same
    // limit: an image 2813 pixels wide is coded 2816 wide.
    constexpr int kLargestTile = 2048, kLargestCodingBlock = 64;
    heif_context_set_maximum_image_size_limit(
        context.get(), std::max({declaredWidth, declaredHeight, kLargestTile}) + kLargestCodingBlock + 1);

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
