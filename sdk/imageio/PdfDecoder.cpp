// PDF through Poppler: each page rendered at kPdfDpi, up to the caller's count.

#include "sdk/imageio/Decoding.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace tescaro::imageio::detail {
namespace {

// Poppler's messages go to one process-wide function; it hands them to the
// decoding running on the calling thread.
// Pages over this many pixels are rendered in bands of about kBandPixels.
constexpr std::int64_t kBandedPagePixels = 16'000'000;
constexpr std::int64_t kBandPixels = 16'000'000;

thread_local Decoding* t_current = nullptr;

void OnPopplerMessage(const std::string& message, void*) {
    if (t_current != nullptr) t_current->Note(message);
}

class CurrentDecoding {
public:
    explicit CurrentDecoding(Decoding& d) { t_current = &d; }
    ~CurrentDecoding() { t_current = nullptr; }
    CurrentDecoding(const CurrentDecoding&) = delete;
    CurrentDecoding& operator=(const CurrentDecoding&) = delete;
};

// Poppler rebuilds a document cut short from what is left, and renders its
// pages blank or half drawn; a PDF must end with its end-of-file marker.
bool EndsWithTrailer(const std::uint8_t* data, std::size_t size) {
    const std::size_t tail = std::min<std::size_t>(size, 1024);
    const std::string_view end(reinterpret_cast<const char*>(data + size - tail), tail);
    return end.find("%%EOF") != std::string_view::npos;
}

}  // namespace

// How far before a /DCTDecode its /Filter key may stand ("/Filter [ /DCTDecode"
// with room for blanks), and how far after it the image's stream begins.
constexpr std::size_t kFilterReach = 64;
constexpr std::size_t kDictionaryReach = 16384;

bool EmbeddedJpegsComplete(const std::uint8_t* data, std::size_t size) {
    const std::string_view pdf(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = pdf.find("/DCTDecode"); at != std::string_view::npos; at = pdf.find("/DCTDecode", at + 1)) {
        // Only a JPEG stored as it is can be looked at: the filter named alone,
        // just after its key. Each look stays near the name, so that a file of
        // many such names costs time in proportion to its size only.
        const std::size_t from = at > kFilterReach ? at - kFilterReach : 0;
        const std::size_t filter = pdf.substr(from, at - from).rfind("/Filter");
        if (filter == std::string_view::npos) continue;
        const std::size_t filterAt = from + filter;
        std::string_view named = pdf.substr(filterAt + 7, at - filterAt - 7);
        while (!named.empty() &&
               (named.front() == ' ' || named.front() == '[' || named.front() == '\r' || named.front() == '\n'))
            named.remove_prefix(1);
        if (!named.empty()) continue;
        // The image's dictionary is short: its stream starts within reach, or
        // this is not an image's stream to look at.
        const std::string_view dictionary = pdf.substr(at, kDictionaryReach);
        const std::size_t streamAt = dictionary.find("stream");
        const std::size_t objectEnd = dictionary.find("endobj");
        if (streamAt == std::string_view::npos || (objectEnd != std::string_view::npos && objectEnd < streamAt))
            continue;
        const std::size_t stream = at + streamAt;
        std::size_t begin = stream + 6;
        if (begin < size && pdf[begin] == '\r') ++begin;
        if (begin < size && pdf[begin] == '\n') ++begin;
        const std::size_t end = pdf.find("endstream", begin);
        if (end == std::string_view::npos) return false;
        std::string_view jpeg = pdf.substr(begin, end - begin);
        // Writers end the data with a line end, and some pad it.
        while (!jpeg.empty() &&
               (jpeg.back() == '\r' || jpeg.back() == '\n' || jpeg.back() == ' ' || jpeg.back() == '\0'))
            jpeg.remove_suffix(1);
        if (jpeg.size() < 4 || jpeg.substr(0, 2) != "\xff\xd8" || jpeg.substr(jpeg.size() - 2) != "\xff\xd9")
            return false;
    }
    return true;
}

int RenderPdf(Decoding& d, RenderedPages& out) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(&OnPopplerMessage, nullptr); });
    const CurrentDecoding current(d);

    if (!EndsWithTrailer(d.data, d.size) || d.size > static_cast<std::size_t>(INT32_MAX)) d.Damaged("PDF");
    if (!EmbeddedJpegsComplete(d.data, d.size))
        d.Refuse(ImageLoadFailure::Truncated, "изображение JPEG внутри документа PDF обрезано или повреждено");
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(d.data), static_cast<int>(d.size)));
    if (!document) d.Damaged("PDF");
    if (document->is_locked()) d.Refuse(ImageLoadFailure::Unsupported, "документ PDF защищён паролем");
    const int pages = document->pages();
    if (pages <= 0) d.Refuse(ImageLoadFailure::Truncated, "в документе PDF нет страниц");

    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_rgb24);
    std::int64_t held = 0;
    for (int index = 0; index < pages && index < d.options.maxPages; ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) d.Damaged("PDF");
        const poppler::rectf box = page->page_rect(poppler::crop_box);
        // Points are 1/72 inch; the size is checked before Poppler allocates it.
        const double pw = std::ceil(std::abs(box.width()) * kPdfDpi / 72.0);
        const double ph = std::ceil(std::abs(box.height()) * kPdfDpi / 72.0);
        if (!(pw >= 1 && ph >= 1) || pw > 1e9 || ph > 1e9) d.Damaged("PDF");
        const bool turned =
            page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape;
        const auto width = static_cast<std::int64_t>(turned ? ph : pw);
        const auto height = static_cast<std::int64_t>(turned ? pw : ph);
        d.CheckSize(width, height);
        // Pages beyond what may be held at once are counted, not read.
        if (!Decoding::FitsBeside(width, height, held)) break;
        // Poppler's bitmap and its copy cost 7 bytes a pixel beside the page;
        // a large page is rendered a band of rows at a time to keep them
        // small. Each band draws the whole content again, so an ordinary page
        // is rendered in one go.
        const std::int64_t band =
            width * height > kBandedPagePixels ? std::max<std::int64_t>(1, kBandPixels / width) : height;
        out.Begin(width, height, kPdfDpi);
        for (std::int64_t top = 0; top < height; top += band) {
            const auto rows = static_cast<int>(std::min(band, height - top));
            const poppler::image rendered = renderer.render_page(page.get(), kPdfDpi, kPdfDpi, 0, static_cast<int>(top),
                                                                 static_cast<int>(width), rows);
            if (!rendered.is_valid() || rendered.format() != poppler::image::format_rgb24 || rendered.width() < width ||
                rendered.height() < rows)
                d.Damaged("PDF");
            const auto* pixels = reinterpret_cast<const std::uint8_t*>(rendered.const_data());
            const auto stride = static_cast<std::size_t>(rendered.bytes_per_row());
            for (int y = 0; y < rows; ++y) out.Row(top + y, pixels + stride * static_cast<std::size_t>(y));
        }
        out.End();
        held += width * height;
    }
    return pages;
}

void DecodePdf(Decoding& d, LoadedImage& image) {
    image.format = "PDF";
    // The pages made here, in this process.
    class Pages : public RenderedPages {
    public:
        Pages(Decoding& decoding, LoadedImage& loaded) : d_(decoding), image_(loaded) {}
        void Begin(std::int64_t width, std::int64_t height, int dpi) override {
            writer_.emplace(d_, width, height, 1, PageDepth::Colour);
            dpi_ = dpi;
        }
        void Row(std::int64_t y, const std::uint8_t* rgb) override { writer_->PutRow(y, rgb, 3); }
        void End() override {
            writer_->SetResolution(dpi_, dpi_);
            image_.pages.push_back(writer_->Finish());
            writer_.reset();
        }

    private:
        Decoding& d_;
        LoadedImage& image_;
        std::optional<PageWriter> writer_;
        int dpi_ = 0;
    } pages(d, image);
    image.pagesInFile = RenderPdf(d, pages);
}

}  // namespace tescaro::imageio::detail
