// PDF through Poppler: each page rendered at kPdfDpi, up to the caller's count.

#include "sdk/imageio/Decoding.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace tescaro::imageio::detail {
namespace {

// Poppler's messages go to one process-wide function; it hands them to the
// decoding running on the calling thread.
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

void DecodePdf(Decoding& d, LoadedImage& image) {
    image.format = "PDF";
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(&OnPopplerMessage, nullptr); });
    const CurrentDecoding current(d);

    if (!EndsWithTrailer(d.data, d.size) || d.size > static_cast<std::size_t>(INT32_MAX)) d.Damaged("PDF");
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(d.data), static_cast<int>(d.size)));
    if (!document) d.Damaged("PDF");
    if (document->is_locked())
        d.Refuse(ImageLoadFailure::Unsupported, "документ PDF защищён паролем");
    const int pages = document->pages();
    if (pages <= 0) d.Refuse(ImageLoadFailure::Truncated, "в документе PDF нет страниц");
    image.pagesInFile = std::min(pages, kMaxPages + 1);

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
        const double w = std::ceil(std::abs(box.width()) * kPdfDpi / 72.0);
        const double h = std::ceil(std::abs(box.height()) * kPdfDpi / 72.0);
        if (!(w >= 1 && h >= 1) || w > 1e9 || h > 1e9) d.Damaged("PDF");
        d.CheckSize(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h));
        // Pages beyond what may be held at once are counted, not read.
        if (!Decoding::FitsBeside(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), held)) break;
        const poppler::image rendered = renderer.render_page(page.get(), kPdfDpi, kPdfDpi);
        if (!rendered.is_valid() || rendered.format() != poppler::image::format_rgb24) d.Damaged("PDF");
        const int width = rendered.width(), height = rendered.height();
        d.CheckSize(width, height);
        PageWriter writer(d, width, height, 1, PageDepth::Colour);
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(rendered.const_data());
        for (int y = 0; y < height; ++y)
            writer.PutRow(y, pixels + static_cast<std::size_t>(rendered.bytes_per_row()) * static_cast<std::size_t>(y), 3);
        writer.SetResolution(kPdfDpi, kPdfDpi);
        image.pages.push_back(writer.Finish());
        held += std::int64_t{width} * height;
    }
}

}  // namespace tescaro::imageio::detail
