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
#include <vector>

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

namespace {

// Poppler's cross-reference table has an entry of 40 bytes for every object
// number up to the largest the file names, in a block doubled from 1024
// until it holds them: a file of a few hundred bytes naming object 11111111
// made it allocate 671 MB. The numbers a file names are held here to what
// its size can honestly hold (an object takes more than a byte, even
// compressed) and to an absolute cap no document of a few pages reaches
// (a million objects: 42 MB of table), before Poppler reads the file.
constexpr std::int64_t kMaxPdfObjects = 1'000'000;
constexpr std::int64_t kSmallPdfObjects = 65'536;

bool IsPdfSpace(std::uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool IsPdfDelimiter(std::uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Reads the file's tokens as Poppler's lexer does, as far as object numbers
// and counts go: blanks and comments between them, integers, names (with
// their #hh escapes) and one-character keywords.
class PdfTokens {
public:
    PdfTokens(const std::uint8_t* data, std::size_t size, std::size_t at) : data_(data), size_(size), at_(at) {}

    std::size_t At() const { return at_; }

    void SkipBlanks() {
        while (at_ < size_) {
            if (IsPdfSpace(data_[at_])) {
                ++at_;
            } else if (data_[at_] == '%') {
                while (at_ < size_ && data_[at_] != '\r' && data_[at_] != '\n') ++at_;
            } else {
                break;
            }
        }
    }

    // An integer (saturated a little above any limit), or nothing when the
    // next token is not one; a real number (a point in it) is not.
    std::optional<std::int64_t> Integer() {
        SkipBlanks();
        std::size_t at = at_;
        if (at < size_ && (data_[at] == '+' || data_[at] == '-')) ++at;
        const bool negative = at > at_ && data_[at_] == '-';
        const std::size_t digits = at;
        std::int64_t value = 0;
        for (; at < size_ && IsDigit(data_[at]); ++at)
            value = std::min<std::int64_t>(value * 10 + (data_[at] - '0'), std::int64_t{1} << 40);
        if (at == digits || (at < size_ && data_[at] == '.')) return std::nullopt;
        at_ = at;
        return negative ? -value : value;
    }

    // Whether the next token is this delimiter.
    bool Is(char c) {
        SkipBlanks();
        if (at_ >= size_ || data_[at_] != static_cast<std::uint8_t>(c)) return false;
        ++at_;
        return true;
    }

    // Whether the next token is this keyword (a delimiter or blank after it).
    bool Keyword(std::string_view word) {
        SkipBlanks();
        const std::size_t end = at_ + word.size();
        if (end > size_ || std::memcmp(data_ + at_, word.data(), word.size()) != 0) return false;
        if (end < size_ && !IsPdfSpace(data_[end]) && !IsPdfDelimiter(data_[end])) return false;
        at_ = end;
        return true;
    }

    // The name whose '/' is at `at`, decoded, up to a few characters.
    static std::string Name(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t& end) {
        std::string name;
        for (end = at + 1; end < size && !IsPdfSpace(data[end]) && !IsPdfDelimiter(data[end]) && name.size() <= 8;) {
            const auto hex = [&](std::size_t i) {
                const std::uint8_t c = data[i];
                return IsDigit(c) ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
            };
            if (data[end] == '#' && end + 2 < size && hex(end + 1) >= 0 && hex(end + 2) >= 0) {
                name.push_back(static_cast<char>(hex(end + 1) * 16 + hex(end + 2)));
                end += 3;
            } else {
                name.push_back(static_cast<char>(data[end++]));
            }
        }
        return name;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_;
};

// The largest object number or count the file names where Poppler sizes its
// table by it: "N G obj" anywhere (its rebuild of a damaged file scans the
// raw lines), each cross-reference section's "first count", /Size, a
// cross-reference stream's /Index pairs and an object stream's /N. Gives -1
// when the cross-reference sections overlap beyond reason.
std::int64_t LargestObjectNamed(const std::uint8_t* data, std::size_t size) {
    std::int64_t largest = 0;
    const std::string_view pdf(reinterpret_cast<const char*>(data), size);
    // "N G obj", with blanks (line ends too) between, read backwards.
    for (std::size_t at = pdf.find("obj"); at != std::string_view::npos; at = pdf.find("obj", at + 3)) {
        std::size_t i = at;
        while (i > 0 && IsPdfSpace(data[i - 1])) --i;
        const std::size_t genEnd = i;
        while (i > 0 && IsDigit(data[i - 1])) --i;
        if (i == genEnd) continue;
        const std::size_t numEnd = i;
        while (i > 0 && IsPdfSpace(data[i - 1])) --i;
        if (i == numEnd) continue;
        const std::size_t end = i;
        while (i > 0 && IsDigit(data[i - 1]) && end - i < 20) --i;
        if (i == end) continue;
        std::int64_t number = 0;
        for (std::size_t k = i; k < end; ++k)
            number = std::min<std::int64_t>(number * 10 + (data[k] - '0'), std::int64_t{1} << 40);
        largest = std::max(largest, number);
    }
    // Tokens are read from many places, and a read may run on over blanks and
    // comments: what all of them move over stays within twice the file, as
    // it does many times over in an honest one.
    std::size_t walked = 0;
    const auto tooFar = [&](const PdfTokens& tokens, std::size_t from) {
        walked += tokens.At() - from;
        return walked > 2 * size + 4096;
    };
    // Where the cross-reference sections are: the offsets after startxref,
    // /Prev and /XRefStm (Poppler counts them from the header, or from the
    // file's start when the header is first).
    std::vector<std::int64_t> offsets;
    for (std::size_t at = pdf.find("startxref"); at != std::string_view::npos; at = pdf.find("startxref", at + 9)) {
        PdfTokens tokens(data, size, at + 9);
        if (const std::optional<std::int64_t> offset = tokens.Integer()) offsets.push_back(*offset);
        if (tooFar(tokens, at + 9)) return -1;
    }
    // /Size N, /Index [first count ...], /N N, the names spelt with escapes too.
    for (std::size_t at = pdf.find('/'); at != std::string_view::npos; at = pdf.find('/', at + 1)) {
        std::size_t end = 0;
        const std::string name = PdfTokens::Name(data, size, at, end);
        const bool offset = name == "Prev" || name == "XRefStm";
        if (name != "Size" && name != "Index" && name != "N" && !offset) continue;
        PdfTokens tokens(data, size, end);
        if (name == "Index") {
            if (tokens.Is('[')) {
                for (std::optional<std::int64_t> first = tokens.Integer(), count = tokens.Integer(); first && count;
                     first = tokens.Integer(), count = tokens.Integer())
                    largest = std::max(largest, *first + *count);
            }
        } else if (const std::optional<std::int64_t> value = tokens.Integer()) {
            if (offset)
                offsets.push_back(*value);
            else
                largest = std::max(largest, *value);
        }
        if (tooFar(tokens, end)) return -1;
    }
    // Each cross-reference table an offset points at: each section's
    // "first count", then its entries.
    const std::size_t header = std::min(pdf.substr(0, 1024).find("%PDF-"), size);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    for (const std::int64_t offset : offsets)
        for (int pass = 0; pass < (header > 0 ? 2 : 1); ++pass) {
            const std::size_t base = pass == 0 ? 0 : header;
            if (offset < 0 || offset >= static_cast<std::int64_t>(size - base)) continue;
            const std::size_t from = base + static_cast<std::size_t>(offset);
            PdfTokens tokens(data, size, from);
            if (tokens.Keyword("xref")) {
                for (;;) {
                    const std::optional<std::int64_t> first = tokens.Integer();
                    const std::optional<std::int64_t> count = first ? tokens.Integer() : std::nullopt;
                    if (!count) break;
                    largest = std::max(largest, *first + *count);
                    if (*first < 0 || *count < 0 || *first + *count > kMaxPdfObjects) break;
                    bool whole = true;
                    for (std::int64_t entry = 0; entry < *count && whole; ++entry)
                        whole = tokens.Integer() && tokens.Integer() && (tokens.Keyword("n") || tokens.Keyword("f"));
                    if (!whole) break;
                }
            }
            if (tooFar(tokens, from)) return -1;
        }
    return largest;
}

// Refuses a file that names more objects than it can hold, before Poppler
// sizes its cross-reference table by them.
void CheckObjectsNamed(Decoding& d) {
    const std::int64_t largest = LargestObjectNamed(d.data, d.size);
    if (largest < 0) d.Damaged("PDF");
    if (largest > kMaxPdfObjects)
        d.Refuse(ImageLoadFailure::TooLarge, "в документе PDF больше объектов, чем допустимо: он называет " +
                                                 std::to_string(largest) + " при пределе " +
                                                 std::to_string(kMaxPdfObjects));
    if (largest > std::max<std::int64_t>(kSmallPdfObjects, static_cast<std::int64_t>(d.size)))
        d.Refuse(ImageLoadFailure::Truncated, "документ PDF повреждён: он называет " + std::to_string(largest) +
                                                  " объектов, а в файле всего " + std::to_string(d.size) + " байт");
}

}  // namespace

int RenderPdf(Decoding& d, RenderedPages& out) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(&OnPopplerMessage, nullptr); });
    const CurrentDecoding current(d);

    if (!EndsWithTrailer(d.data, d.size) || d.size > static_cast<std::size_t>(INT32_MAX)) d.Damaged("PDF");
    if (!EmbeddedJpegsComplete(d.data, d.size))
        d.Refuse(ImageLoadFailure::Truncated, "изображение JPEG внутри документа PDF обрезано или повреждено");
    CheckObjectsNamed(d);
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
    WrittenPages pages(d, image);
    image.pagesInFile = RenderPdf(d, pages);
}

}  // namespace tescaro::imageio::detail
