#include "tests/support/ImageSamples.h"

#include "tests/support/CraftedInputs.h"

#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tescaro::testing::images {
namespace {

namespace fs = std::filesystem;
using imageio::ImageLoadFailure;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test image: ") + what);
}

Bytes RgbOf(PIX* pix) {
    const l_int32 w = pixGetWidth(pix), h = pixGetHeight(pix);
    Bytes rgb;
    rgb.reserve(static_cast<std::size_t>(w * h * 3));
    for (l_int32 y = 0; y < h; ++y)
        for (l_int32 x = 0; x < w; ++x) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(pix, x, y, &r, &g, &b);
            rgb.push_back(static_cast<std::uint8_t>(r));
            rgb.push_back(static_cast<std::uint8_t>(g));
            rgb.push_back(static_cast<std::uint8_t>(b));
        }
    return rgb;
}

void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

void PutLittle(Bytes& bytes, std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AddLittle(Bytes& bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A TIFF-laid-out EXIF block holding only an Orientation.
Bytes ExifBlock(int orientation, bool withPrefix) {
    Bytes exif;
    if (withPrefix) Append(exif, std::string("Exif\0\0", 6));
    Append(exif, "II*");
    exif.push_back(0);
    AddLittle(exif, 8, 4);
    AddLittle(exif, 1, 2);  // one entry
    AddLittle(exif, 0x0112, 2);
    AddLittle(exif, 3, 2);  // SHORT
    AddLittle(exif, 1, 4);
    AddLittle(exif, static_cast<std::uint32_t>(orientation), 2);
    AddLittle(exif, 0, 2);
    AddLittle(exif, 0, 4);  // no next directory
    return exif;
}

Bytes Cut(const Bytes& bytes, int percent) {
    return Bytes(bytes.begin(),
                 bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * static_cast<std::size_t>(percent) / 100));
}

std::string WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::size_t Find(const Bytes& bytes, const std::string& what) {
    const Bytes needle(what.begin(), what.end());
    const auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    Check(at != bytes.end(), "marker not found");
    return static_cast<std::size_t>(at - bytes.begin());
}

// A real JPEG whose frame header claims 60000 x 60000.
Bytes HugeJpeg() {
    Bytes jpeg = EncodeWithLeptonica(Picture().get(), IFF_JFIF_JPEG);
    const std::size_t sof = Find(jpeg, "\xff\xc0");
    for (std::size_t at : {sof + 5, sof + 7}) {
        jpeg[at] = 60000 >> 8;
        jpeg[at + 1] = 60000 & 0xff;
    }
    return jpeg;
}

// A lossless WebP whose header claims 16384 x 16384, the format's largest.
Bytes HugeWebp() {
    Bytes webp = EncodeWebp(Picture().get());
    const std::size_t vp8l = Find(webp, "VP8L") + 8;
    webp[vp8l + 1] = 0xff;
    webp[vp8l + 2] = 0xff;
    webp[vp8l + 3] = 0xff;
    webp[vp8l + 4] = 0x0f;
    return webp;
}

// A HEIF whose image size box claims 60000 x 60000.
Bytes HugeHeif() {
    Bytes heif = EncodeHeif(Picture().get());
    const std::size_t ispe = Find(heif, "ispe") + 8;
    for (std::size_t at : {ispe, ispe + 4}) {
        heif[at] = 0;
        heif[at + 1] = 0;
        heif[at + 2] = 60000 >> 8;
        heif[at + 3] = 60000 & 0xff;
    }
    return heif;
}

Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }

heif_error WriteHeif(heif_context*, const void* data, size_t size, void* out) {
    auto* bytes = static_cast<Bytes*>(out);
    bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

Bytes HugePng() {
    return {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0x00,
            0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8,    0, 0, 0, 0,  0,   0,   0,   0};
}

Bytes HugeBmp() {
    Bytes bytes(54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittle(bytes, 2, 54, 4);
    PutLittle(bytes, 10, 54, 4);
    PutLittle(bytes, 14, 40, 4);
    PutLittle(bytes, 18, 100000, 4);
    PutLittle(bytes, 22, 100000, 4);
    PutLittle(bytes, 26, 1, 2);
    PutLittle(bytes, 28, 24, 2);
    return bytes;
}

PixPtr Picture() {
    PixPtr pix(pixCreate(96, 64, 32));
    for (l_int32 y = 0; y < 64; ++y)
        for (l_int32 x = 0; x < 96; ++x) {
            const bool block = x < 24 && y < 16;
            l_uint32 value = 0;
            composeRGBPixel(block ? 10 : 120 + x, block ? 10 : 60 + 2 * y, block ? 10 : 200 - x, &value);
            pixSetPixel(pix.get(), x, y, value);
        }
    pixSetSpp(pix.get(), 3);
    return pix;
}

Bytes EncodeWithLeptonica(PIX* pix, int format) {
    l_uint8* bytes = nullptr;
    size_t size = 0;
    Check(pixWriteMem(&bytes, &size, pix, format) == 0, "Leptonica write");
    Bytes out(bytes, bytes + size);
    lept_free(bytes);
    return out;
}

Bytes EncodeWebp(PIX* pix, int exifOrientation) {
    const Bytes rgb = RgbOf(pix);
    std::uint8_t* encoded = nullptr;
    const std::size_t size =
        WebPEncodeLosslessRGB(rgb.data(), pixGetWidth(pix), pixGetHeight(pix), pixGetWidth(pix) * 3, &encoded);
    Check(size > 0, "WebP encode");
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    if (exifOrientation == 0) return out;
    WebPMux* mux = WebPMuxNew();
    const WebPData image{out.data(), out.size()};
    const Bytes exif = ExifBlock(exifOrientation, false);
    const WebPData exifData{exif.data(), exif.size()};
    WebPData assembled{};
    Check(WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK && WebPMuxSetChunk(mux, "EXIF", &exifData, 1) == WEBP_MUX_OK &&
              WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK,
          "WebP mux");
    Bytes withExif(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return withExif;
}

Bytes EncodeHeif(PIX* pix, HeifPlanes planes) {
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok,
          "no HEVC encoder");
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    const Bytes rgb = RgbOf(pix);
    if (planes == HeifPlanes::InterleavedRgb) {
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y)
            std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride,
                        rgb.data() + static_cast<std::ptrdiff_t>(y) * w * 3, static_cast<std::size_t>(w) * 3);
    } else {
        // Full-range BT.601 Y'CbCr, chroma taken at each kept sample's place.
        const bool half = planes == HeifPlanes::YCbCr420;
        heif_image_create(w, h, heif_colorspace_YCbCr, half ? heif_chroma_420 : heif_chroma_444, &image);
        const int cw = half ? (w + 1) / 2 : w, ch = half ? (h + 1) / 2 : h;
        heif_image_add_plane(image, heif_channel_Y, w, h, 8);
        heif_image_add_plane(image, heif_channel_Cb, cw, ch, 8);
        heif_image_add_plane(image, heif_channel_Cr, cw, ch, 8);
        int ys = 0, cbs = 0, crs = 0;
        std::uint8_t* yp = heif_image_get_plane(image, heif_channel_Y, &ys);
        std::uint8_t* cbp = heif_image_get_plane(image, heif_channel_Cb, &cbs);
        std::uint8_t* crp = heif_image_get_plane(image, heif_channel_Cr, &crs);
        const auto clamp = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &rgb[static_cast<std::size_t>(y * w + x) * 3];
                const double r = p[0], g = p[1], b = p[2];
                const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
                yp[y * ys + x] = clamp(luma);
                if (half && (x % 2 || y % 2)) continue;
                const int cx = half ? x / 2 : x, cy = half ? y / 2 : y;
                cbp[cy * cbs + cx] = clamp(128 + (b - luma) / 1.772);
                crp[cy * crs + cx] = clamp(128 + (r - luma) / 1.402);
            }
    }
    Check(heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok, "HEIF encode");
    Bytes out;
    heif_writer writer{1, &WriteHeif};
    Check(heif_context_write(context, &writer, &out).code == heif_error_Ok, "HEIF write");
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

Bytes EncodePdf(const std::vector<PIX*>& pages, double points) {
    // Objects: 1 catalogue, 2 page tree, then three a page (page, contents, image).
    std::vector<std::string> objects(2);
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const int page = static_cast<int>(3 + 3 * i);
        kids += std::to_string(page) + " 0 R ";
        const double w = points, h = points * pixGetHeight(pages[i]) / pixGetWidth(pages[i]);
        const std::string size = std::to_string(w) + " " + std::to_string(h);
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Contents " +
                          std::to_string(page + 1) + " 0 R /Resources << /XObject << /Im0 " + std::to_string(page + 2) +
                          " 0 R >> >> >>");
        const std::string content = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im0 Do Q";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        const Bytes rgb = RgbOf(pages[i]);
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(pixGetWidth(pages[i])) +
                          " /Height " + std::to_string(pixGetHeight(pages[i])) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + std::to_string(rgb.size()) +
                          " >>\nstream\n" + std::string(rgb.begin(), rgb.end()) + "\nendstream");
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return PdfOf(objects);
}

Bytes PdfOf(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return {pdf.begin(), pdf.end()};
}

Bytes EncodeTiff(const std::vector<PIX*>& pages, int orientation, std::uint32_t declared) {
    // Each page: its directory, then its pixels in one strip.
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const Bytes rgb = RgbOf(pages[p]);
        const auto w = declared ? declared : static_cast<std::uint32_t>(pixGetWidth(pages[p]));
        const auto h = declared ? declared : static_cast<std::uint32_t>(pixGetHeight(pages[p]));
        const std::size_t ifd = tiff.size();
        constexpr int kEntries = 11;
        const std::size_t bitsAt = ifd + 2 + kEntries * 12 + 4;
        const std::size_t pixelsAt = bitsAt + 6;
        const std::uint32_t entries[kEntries][4] = {{256, 4, 1, w},
                                                    {257, 4, 1, h},
                                                    {258, 3, 3, static_cast<std::uint32_t>(bitsAt)},
                                                    {259, 3, 1, 1},
                                                    {262, 3, 1, 2},
                                                    {273, 4, 1, static_cast<std::uint32_t>(pixelsAt)},
                                                    {274, 3, 1, static_cast<std::uint32_t>(orientation)},
                                                    {277, 3, 1, 3},
                                                    {278, 4, 1, h},
                                                    {279, 4, 1, static_cast<std::uint32_t>(rgb.size())},
                                                    {284, 3, 1, 1}};
        AddLittle(tiff, kEntries, 2);
        for (const auto& e : entries) {
            AddLittle(tiff, e[0], 2);
            AddLittle(tiff, e[1], 2);
            AddLittle(tiff, e[2], 4);
            AddLittle(tiff, e[3], e[1] == 3 && e[2] == 1 ? 2 : 4);
            if (e[1] == 3 && e[2] == 1) AddLittle(tiff, 0, 2);
        }
        const std::size_t next = tiff.size();
        AddLittle(tiff, 0, 4);
        for (int i = 0; i < 3; ++i) AddLittle(tiff, 8, 2);
        tiff.insert(tiff.end(), rgb.begin(), rgb.end());
        if (tiff.size() % 2) tiff.push_back(0);
        if (p + 1 < pages.size()) PutLittle(tiff, next, static_cast<std::uint32_t>(tiff.size()), 4);
    }
    return tiff;
}

Bytes WithJpegOrientation(Bytes jpeg, int orientation) {
    const Bytes exif = ExifBlock(orientation, true);
    Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>((exif.size() + 2) >> 8),
                     static_cast<std::uint8_t>((exif.size() + 2) & 0xff)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

Bytes WithPngOrientation(Bytes png, int orientation) {
    const Bytes exif = ExifBlock(orientation, false);
    Bytes chunk;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(exif.size() >> shift));
    Append(chunk, "eXIf");
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(exif.size() + 4)));
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    const std::size_t idat = Find(png, "IDAT") - 4;
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(idat), chunk.begin(), chunk.end());
    return png;
}

PixPtr StoredFor(PIX* upright, int orientation) {
    switch (orientation) {
        case 2: return PixPtr(pixFlipLR(nullptr, upright));
        case 3: return PixPtr(pixRotate180(nullptr, upright));
        case 4: return PixPtr(pixFlipTB(nullptr, upright));
        case 5: {
            PixPtr turned(pixRotate90(upright, 1));
            return PixPtr(pixFlipLR(nullptr, turned.get()));
        }
        case 6: return PixPtr(pixRotate90(upright, -1));
        case 7: {
            PixPtr turned(pixRotate90(upright, -1));
            return PixPtr(pixFlipLR(nullptr, turned.get()));
        }
        case 8: return PixPtr(pixRotate90(upright, 1));
        default: return PixPtr(pixCopy(nullptr, upright));
    }
}

std::vector<Sample> EveryFormat() {
    const PixPtr picture = Picture();
    PIX* p = picture.get();
    return {
        {"PNG", "png", EncodeWithLeptonica(p, IFF_PNG), true},
        {"JPEG", "jpg", EncodeWithLeptonica(p, IFF_JFIF_JPEG), false},
        {"TIFF", "tif", EncodeWithLeptonica(p, IFF_TIFF_LZW), true},
        {"TIFF", "raw.tif", EncodeTiff({p}), true},
        {"BMP", "bmp", EncodeWithLeptonica(p, IFF_BMP), true},
        {"PNM", "ppm", EncodeWithLeptonica(p, IFF_PNM), true},
        {"WebP", "webp", EncodeWebp(p), true},
        {"HEIF", "heic", EncodeHeif(p), false},
        {"PDF", "pdf", EncodePdf({p}, 96 * 72.0 / 300), false},  // 96 x 64 at 300 dpi
    };
}

std::vector<BadInput> BadInputs() {
    std::vector<BadInput> table;
    for (const Sample& sample : EveryFormat()) {
        std::string stem = sample.extension;
        std::replace(stem.begin(), stem.end(), '.', '_');
        for (int percent : {25, 50, 75, 90}) {
            const Bytes cut = Cut(sample.bytes, percent);
            table.push_back(
                {stem + "_cut_at_" + std::to_string(percent),
                 [cut, sample](const fs::path& folder) { return WriteFile(folder / ("cut." + sample.extension), cut); },
                 ImageLoadFailure::Truncated, "изображение " + sample.format + " обрезано"});
        }
        table.push_back(
            {stem + "_empty",
             [sample](const fs::path& folder) { return WriteFile(folder / ("empty." + sample.extension), {}); },
             ImageLoadFailure::NotAnImage, "пуст"});
    }
    const auto bytes = [](std::string name, std::function<Bytes()> make, ImageLoadFailure failure, std::string part) {
        return BadInput{name, [name, make](const fs::path& folder) { return WriteFile(folder / name, make()); },
                        failure, std::move(part)};
    };
    const std::string tooLarge = "точек больше допустимого";
    table.push_back(bytes(
        "huge_png", HugePng, ImageLoadFailure::TooLarge,
        "100000 × 100000 точек больше допустимого (не более 100 мегапикселей и не более 50000 точек по стороне)"));
    table.push_back(bytes("huge_jpeg", HugeJpeg, ImageLoadFailure::TooLarge, tooLarge));
    table.push_back(bytes(
        "huge_tiff", [] { return EncodeTiff({Picture().get()}, 1, 60000); }, ImageLoadFailure::TooLarge, tooLarge));
    table.push_back(bytes("huge_bmp", HugeBmp, ImageLoadFailure::TooLarge, tooLarge));
    table.push_back(bytes(
        "huge_pnm", [] { return Text("P5\n100000 100000\n255\n"); }, ImageLoadFailure::TooLarge, tooLarge));
    table.push_back(bytes(
        "long_side_pnm", [] { return Text("P5\n60000 10\n255\n"); }, ImageLoadFailure::TooLarge,
        "50000 точек по стороне"));
    table.push_back(bytes("huge_webp", HugeWebp, ImageLoadFailure::TooLarge, tooLarge));
    table.push_back(bytes("huge_heif", HugeHeif, ImageLoadFailure::TooLarge, "больше допустимого"));
    table.push_back(bytes(
        "huge_pdf_page", [] { return EncodePdf({Picture().get()}, 20000.0); }, ImageLoadFailure::TooLarge, tooLarge));
    // Crafted (CraftedInputs.h): a grid whose description claims more than
    // its image declares; JPEGs cut inside a PDF, which Poppler draws as far
    // as they go.
    table.push_back(bytes(
        "heif_grid_claiming_more_than_declared", [] { return HeifGridClaiming(32767, 32767); },
        ImageLoadFailure::TooLarge, "больше допустимого"));
    for (int percent : {50, 90})
        table.push_back(bytes(
            "pdf_with_jpeg_cut_at_" + std::to_string(percent), [percent] { return PdfWithJpegCutTo(percent); },
            ImageLoadFailure::Truncated, "JPEG внутри документа PDF обрезано"));
    table.push_back(bytes(
        "text", [] { return Text("Это не картинка, а текст.\n"); }, ImageLoadFailure::NotAnImage,
        "не являются изображением"));
    table.push_back(bytes(
        "gif", [] { return Text("GIF89a\x01\x00\x01\x00\x00\x00\x00;"); }, ImageLoadFailure::Unsupported,
        "формат GIF не поддерживается"));
    table.push_back(bytes(
        "jpeg_signature_then_junk", [] { return Text("\xff\xd8\xff\xe0 not really a JPEG at all"); },
        ImageLoadFailure::Truncated, "JPEG обрезано"));
    table.push_back(bytes(
        "tiff_signature_then_junk", [] { return Text(std::string("II*\0\x08\0\0\0 junk junk junk", 23)); },
        ImageLoadFailure::Truncated, "TIFF обрезано"));
    table.push_back(bytes(
        "webp_signature_then_junk", [] { return Text(std::string("RIFF\x20\0\0\0WEBPVP8 junk junk junk", 28)); },
        ImageLoadFailure::Truncated, "WebP обрезано"));
    table.push_back(bytes(
        "heif_signature_then_junk",
        [] {
            return Text(
                std::string("\0\0\0\x18"
                            "ftypheic\0\0\0\0mif1heic junk junk",
                            34));
        },
        ImageLoadFailure::Truncated, "HEIF обрезано"));
    table.push_back(bytes(
        "pdf_signature_then_junk", [] { return Text("%PDF-1.4\nnot a document\n%%EOF\n"); },
        ImageLoadFailure::Truncated, "PDF обрезано"));

    table.push_back(
        {"folder", [](const fs::path& folder) { return folder.string(); }, ImageLoadFailure::IsFolder, "папка"});
    table.push_back({"missing", [](const fs::path& folder) { return (folder / "нет-такого.jpg").string(); },
                     ImageLoadFailure::Missing, "не найден"});
    table.push_back({"fifo",
                     [](const fs::path& folder) {
                         const std::string path = (folder / "pipe.png").string();
                         Check(::mkfifo(path.c_str(), 0600) == 0, "mkfifo");
                         return path;
                     },
                     ImageLoadFailure::Unreadable, "канал"});
    table.push_back({"link_to_fifo",
                     [](const fs::path& folder) {
                         const std::string pipe = (folder / "pipe2").string(), link = (folder / "photo.jpg").string();
                         Check(::mkfifo(pipe.c_str(), 0600) == 0 && ::symlink(pipe.c_str(), link.c_str()) == 0,
                               "fifo link");
                         return link;
                     },
                     ImageLoadFailure::Unreadable, "канал"});
    table.push_back({"socket",
                     [](const fs::path& folder) {
                         const std::string path = (folder / "s.png").string();
                         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                         sockaddr_un address{};
                         address.sun_family = AF_UNIX;
                         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                         Check(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
                         ::close(fd);
                         return path;
                     },
                     ImageLoadFailure::Unreadable, "сокет"});
    table.push_back({"null_device", [](const fs::path&) { return std::string("/dev/null"); },
                     ImageLoadFailure::Unreadable, "устройство"});
    table.push_back({"zero_device", [](const fs::path&) { return std::string("/dev/zero"); },
                     ImageLoadFailure::Unreadable, "устройство"});
    table.push_back({"link_loop",
                     [](const fs::path& folder) {
                         const std::string a = (folder / "a.png").string(), b = (folder / "b.png").string();
                         Check(::symlink(b.c_str(), a.c_str()) == 0 && ::symlink(a.c_str(), b.c_str()) == 0, "symlink");
                         return a;
                     },
                     ImageLoadFailure::Unreadable, "символических ссылок"});
    table.push_back({"name_too_long",
                     [](const fs::path& folder) { return (folder / (std::string(300, 'x') + ".png")).string(); },
                     ImageLoadFailure::Unreadable, "слишком длинное имя"});
    table.push_back({"long_cyrillic_name_cut_png",
                     [](const fs::path& folder) {
                         std::string name;
                         for (int i = 0; i < 15; ++i) name += "паспорт ";
                         return WriteFile(folder / (name + "№1.png"),
                                          Cut(EncodeWithLeptonica(Picture().get(), IFF_PNG), 60));
                     },
                     ImageLoadFailure::Truncated, "PNG обрезано"});
    return table;
}

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    Check(file_ != nullptr, "tmpfile");
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
}

std::string StderrCapture::Finish() {
    if (saved_ < 0) return {};
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
}

StderrCapture::~StderrCapture() { Finish(); }

}  // namespace tescaro::testing::images
