// JPEG through libjpeg, scanline by scanline into the page.

#include "sdk/imageio/Decoding.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace tescaro::imageio::detail {
namespace {

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    Decoding* decoding;
    int warnings = 0;
    bool cut = false;  // the data ended before the image did
    bool overTime = false;  // stopped by the progress monitor
    jpeg_progress_mgr* progress = nullptr;  // set on the decompressor once it is created
};

// A progressive file of thousands of scans makes libjpeg go over the whole
// image for each: more than this many is no photograph.
constexpr int kMaxScans = 1000;

struct JpegProgress {
    jpeg_progress_mgr manager;  // first: libjpeg hands back a pointer to it
    JpegErrors* errors;
    unsigned calls = 0;
    int scan = 0;  // the input scan at the last look at the clock
};

// Called by libjpeg between passes and rows: a decoding over its time or
// its scans is stopped through the error manager's jump. The thread's
// processor time is a system call (a row takes a few microseconds): it is
// read at every 16th call, and whenever a new scan has begun.
void OnProgress(j_common_ptr info) {
    auto* progress = reinterpret_cast<JpegProgress*>(info->progress);
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        progress->errors->overTime = true;
        std::longjmp(progress->errors->jump, 1);
    }
    if ((++progress->calls & 15) != 0 && decompress->input_scan_number == progress->scan) return;
    progress->scan = decompress->input_scan_number;
    if (progress->errors->decoding->OverTime()) {
        progress->errors->overTime = true;
        std::longjmp(progress->errors->jump, 1);
    }
}

void Record(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    char text[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, text);
    errors->decoding->Note(text);
}

[[noreturn]] void OnError(j_common_ptr info) {
    Record(info);
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Warnings (level -1) are damaged data that libjpeg patches over; trace
// messages (level > 0) are dropped. Nothing goes to standard error.
void OnMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (errors->warnings++ == 0) Record(info);
    // A file cut short is refused whatever follows; libjpeg would otherwise
    // make up every missing row of the page, however large, first.
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        errors->cut = true;
        std::longjmp(errors->jump, 1);
    }
}

void Silent(j_common_ptr) {}

struct JpegHandle {
    jpeg_decompress_struct info{};
    bool created = false;
    ~JpegHandle() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

struct JpegBuffers {
    std::unique_ptr<PageWriter> writer;
    std::vector<std::uint8_t> row;
};

int JpegOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return ExifOrientation(marker->data, marker->data_length);
    return 1;
}

// libjpeg fills a cut stream with grey and only warns; a stream that warned
// and has no end-of-image marker at its end is taken as cut.
bool EndsWithTrailer(const std::uint8_t* data, std::size_t size) {
    while (size > 2 && data[size - 1] == 0) --size;  // some writers pad with zeros
    return size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

// The width is passed by value so that the loop does not reread it from the
// decoder's state after every store.
void ClearLowBytes(l_uint32* __restrict line, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x) line[x] &= ~l_uint32{0xff};
}

bool DecodeScanlines(JpegHandle& h, JpegErrors& errors, Decoding& d, JpegBuffers& b) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&h.info);
    h.created = true;
    h.info.progress = errors.progress;  // creating the decompressor clears it
    jpeg_mem_src(&h.info, d.data, static_cast<unsigned long>(d.size));
    jpeg_save_markers(&h.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&h.info, TRUE);
    d.CheckSize(h.info.image_width, h.info.image_height);
    const int orientation = JpegOrientation(h.info);

    const bool grey = h.info.num_components == 1;
    const bool cmyk = h.info.jpeg_color_space == JCS_CMYK || h.info.jpeg_color_space == JCS_YCCK;
    h.info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    // An upright colour page is decoded straight into its rows: libjpeg-turbo's
    // X B G R order is, read as a little-endian word, Leptonica's R G B and a
    // low byte (255 from libjpeg, cleared after).
    bool inPlace = false;
#if defined(JCS_EXTENSIONS) && !defined(L_BIG_ENDIAN)
    inPlace = !grey && !cmyk && orientation == 1 && !d.WantsGray(h.info.image_width, h.info.image_height);
    if (inPlace) h.info.out_color_space = JCS_EXT_XBGR;
#endif
    jpeg_start_decompress(&h.info);
    const int channels = h.info.output_components;
    b.writer = std::make_unique<PageWriter>(d, h.info.output_width, h.info.output_height, orientation,
                                            grey ? PageDepth::Gray : PageDepth::Colour);
    b.row.resize(std::size_t{h.info.output_width} * static_cast<std::size_t>(channels));
    // Adobe's CMYK files store the inks inverted.
    const bool inverted = cmyk && h.info.saw_Adobe_marker;
    while (inPlace && h.info.output_scanline < h.info.output_height) {
        const auto y = h.info.output_scanline;
        l_uint32* line = b.writer->ColourRow(y);  // never null: the page is colour and upright
        if (line == nullptr) break;
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(line)};
        if (jpeg_read_scanlines(&h.info, rows, 1) != 1) break;
        ClearLowBytes(line, h.info.output_width);
    }
    while (!inPlace && h.info.output_scanline < h.info.output_height) {
        const auto y = h.info.output_scanline;
        JSAMPROW rows[1] = {b.row.data()};
        if (jpeg_read_scanlines(&h.info, rows, 1) != 1) break;
        if (cmyk) {
            std::uint8_t* p = b.row.data();
            for (JDIMENSION x = 0; x < h.info.output_width; ++x, p += 4) {
                const unsigned k = inverted ? p[3] : 255u - p[3];
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>((inverted ? p[c] : 255u - p[c]) * k / 255u);
            }
            b.writer->PutRow(y, b.row.data(), 4);
        } else {
            b.writer->PutRow(y, b.row.data(), channels);
        }
    }
    jpeg_finish_decompress(&h.info);
    if (h.info.saw_JFIF_marker && h.info.density_unit == 1)
        b.writer->SetResolution(h.info.X_density, h.info.Y_density);
    else if (h.info.saw_JFIF_marker && h.info.density_unit == 2)
        b.writer->SetResolution(static_cast<int>(h.info.X_density * 2.54 + 0.5),
                                static_cast<int>(h.info.Y_density * 2.54 + 0.5));
    return true;
}

}  // namespace

void DecodeJpeg(Decoding& d, LoadedImage& image) {
    image.format = "JPEG";
    JpegErrors errors{};
    errors.decoding = &d;
    JpegHandle h;
    h.info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &OnError;
    errors.manager.emit_message = &OnMessage;
    errors.manager.output_message = &Silent;
    JpegProgress progress{};
    progress.manager.progress_monitor = &OnProgress;
    progress.errors = &errors;
    errors.progress = &progress.manager;
    JpegBuffers buffers;
    const bool decoded = DecodeScanlines(h, errors, d, buffers);
    if (errors.overTime) d.RefuseTooLong();
    if (!decoded) d.Damaged("JPEG");
    if (errors.cut || (errors.warnings > 0 && !EndsWithTrailer(d.data, d.size))) d.Damaged("JPEG");
    image.pages.push_back(buffers.writer->Finish());
}

}  // namespace tescaro::imageio::detail
