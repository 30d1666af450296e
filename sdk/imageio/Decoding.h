#pragma once
// What the format decoders share: one decoding's bytes, options, refusals and
// gathered decoder messages, and the writer that lays decoded rows upright.

#include "sdk/imageio/ImageLoader.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// For a function that only moves pixels: a fuzzing build leaves its loops
// out of the coverage it traces (every pixel's comparison would be traced,
// and nothing a file holds changes which way they go).
#if defined(__clang__)
#define TESCARO_PIXEL_LOOP __attribute__((no_sanitize("coverage")))
#else
#define TESCARO_PIXEL_LOOP
#endif

namespace tescaro::imageio::detail {

// One call of the loader. Decoders report their library's messages with
// Note and refuse with Refuse or Damaged; the messages end the reason.
class Decoding {
public:
    Decoding(const std::uint8_t* bytes, std::size_t length, std::string where, const LoadOptions& wanted)
        : data(bytes), size(length), origin(std::move(where)), options(wanted), started_(ThreadTime()) {}

    const std::uint8_t* const data;
    const std::size_t size;
    const std::string origin;  // "из файла «…»" or "из памяти"
    const LoadOptions options;

    // A message of the decoding library (error or warning), kept for the reason.
    void Note(const std::string& message);
    bool HasNotes() const { return !notes_.empty(); }

    [[noreturn]] void Refuse(ImageLoadFailure kind, const std::string& reason) const;
    // A refusal's complete message, as Refuse writes it (of this decoding or
    // another's), with this decoding's notes added to those it ends with.
    std::string WithNotes(const std::string& message) const;
    // Truncated: "изображение <format> обрезано или повреждено".
    [[noreturn]] void Damaged(const std::string& format) const;
    // TooLarge when a page of this size breaks the limits.
    void CheckSize(std::int64_t width, std::int64_t height) const;
    // Whether one more page of this size keeps the pages held within the
    // pixel limit; `held` counts the pixels of the pages already decoded.
    static bool FitsBeside(std::int64_t width, std::int64_t height, std::int64_t held) {
        return held + width * height <= kMaxImagePixels;
    }
    // Whether the processor time this thread has spent since the decoding
    // began is past options.timeLimit. Decoders look between rows.
    bool OverTime() const { return ThreadTime() - started_ > options.timeLimit; }
    // TooLarge: the decoding would take longer than options.timeLimit.
    [[noreturn]] void RefuseTooLong() const;
    // Every 256th row: refused when the decoding is over its time.
    void CheckTime(std::int64_t row) const {
        if ((row & 255) == 255 && OverTime()) RefuseTooLong();
    }
    // Whether a colour page of this size is to be decoded grey.
    bool WantsGray(std::int64_t width, std::int64_t height) const { return width * height > options.grayAbovePixels; }

private:
    // The calling thread's processor time.
    static std::chrono::nanoseconds ThreadTime();

    std::chrono::nanoseconds started_;
    std::string notes_;
};

// While it lives, Leptonica's messages on this thread go to `decoding`'s
// notes; any other Leptonica message of the process (the reader's, say) is
// dropped rather than printed.
class LeptonicaMessages {
public:
    explicit LeptonicaMessages(Decoding& decoding);
    ~LeptonicaMessages();
    LeptonicaMessages(const LeptonicaMessages&) = delete;
    LeptonicaMessages& operator=(const LeptonicaMessages&) = delete;
};

// The grey level Leptonica's pixConvertRGBToLuminance gives, to the bit.
inline std::uint8_t Luminance(unsigned r, unsigned g, unsigned b) {
    const auto value = L_RED_WEIGHT * static_cast<float>(r) + L_GREEN_WEIGHT * static_cast<float>(g) +
                       L_BLUE_WEIGHT * static_cast<float>(b);
    return static_cast<std::uint8_t>(static_cast<double>(value) + 0.5);
}

// The kind of page a decoder makes.
enum class PageDepth { Bits, Gray, Colour };

// Builds one upright page from rows in the order the file stores them,
// placing each pixel where the EXIF orientation (1..8) says; for 5..8 the page
// is the stored one turned, its width the stored height. A Colour writer
// turns into a Gray one when the options want the page grey.
class PageWriter {
public:
    PageWriter(Decoding& decoding, std::int64_t width, std::int64_t height, int orientation, PageDepth depth);

    // Stored row y: `channels` bytes a pixel, R G B first (3 or 4), or grey (1, 2 with alpha).
    void PutRow(std::int64_t y, const std::uint8_t* row, int channels);
    // Stored row y of packed bits, the first pixel in the high bit; 1 is black
    // when oneIsBlack, else white.
    void PutBits(std::int64_t y, const std::uint8_t* row, bool oneIsBlack);
    // The page's row y for a decoder to write in place, when the page is colour
    // and the file stores it upright; null otherwise (or when y is off the page).
    // The decoder writes every pixel of it as PutRow would (R G B from the high
    // byte down, the low byte 0).
    l_uint32* ColourRow(std::int64_t y);
    void SetResolution(int xDpi, int yDpi);
    // The page; rows never written are white.
    PixPtr Finish();

    PageDepth Depth() const { return depth_; }

private:
    void Place(std::int64_t x, std::int64_t y, l_uint32 value);
    void Written(std::int64_t y);

    std::int64_t width_, height_;  // stored
    int orientation_;
    PageDepth depth_;
    PixPtr pix_;
    l_uint32* data_ = nullptr;
    std::int64_t wpl_ = 0;
    // An upright colour page is not made white beforehand (four bytes a pixel,
    // nearly all written over): Finish whitens the rows no decoder wrote.
    std::vector<bool> written_;
};

// The Orientation (1..8) of an EXIF block laid out as TIFF (a leading
// "Exif\0\0" is skipped); 1 when there is none or it cannot be read.
int ExifOrientation(const std::uint8_t* data, std::size_t size);

// Turns a page stored in `orientation` upright (a copy for 2..8).
PixPtr Upright(Decoding& decoding, PixPtr pix, int orientation);

// Where a PDF's pages go as Poppler renders them: RGB rows, page by page.
// The loader's own pages in one process; a socket in the decoding worker.
class RenderedPages {
public:
    virtual ~RenderedPages() = default;
    // A page of width x height pixels, within the limits, at `dpi`.
    virtual void Begin(std::int64_t width, std::int64_t height, int dpi) = 0;
    // Row y (0 .. height - 1, in order), 3 bytes a pixel.
    virtual void Row(std::int64_t y, const std::uint8_t* rgb) = 0;
    virtual void End() = 0;
};

// RenderedPages that make each page with a PageWriter and append it to `image`.
class WrittenPages : public RenderedPages {
public:
    WrittenPages(Decoding& decoding, LoadedImage& image) : d_(decoding), image_(image) {}
    void Begin(std::int64_t width, std::int64_t height, int dpi) override;
    void Row(std::int64_t y, const std::uint8_t* rgb) override { writer_->PutRow(y, rgb, 3); }
    void End() override;
    // Whether a page has begun and not ended.
    bool Open() const { return writer_.has_value(); }

private:
    Decoding& d_;
    LoadedImage& image_;
    std::optional<PageWriter> writer_;
    int dpi_ = 0;
};

// Renders up to options.maxPages pages of the PDF in `decoding` into `pages`
// and gives the number of pages the document has. Throws ImageLoadError.
int RenderPdf(Decoding& decoding, RenderedPages& pages);

// Whether every JPEG the PDF holds as it is (a stream whose only filter is
// DCTDecode) runs from its start marker to its end marker: Poppler draws a
// JPEG cut short as far as it goes and says nothing.
bool EmbeddedJpegsComplete(const std::uint8_t* data, std::size_t size);

// Each decoder appends up to options.maxPages pages to `image` and sets its
// format and page count; a refusal throws ImageLoadError.
void DecodePng(Decoding& decoding, LoadedImage& image);
void DecodeJpeg(Decoding& decoding, LoadedImage& image);
void DecodeTiff(Decoding& decoding, LoadedImage& image);
void DecodeWebp(Decoding& decoding, LoadedImage& image);
void DecodeHeif(Decoding& decoding, LoadedImage& image);
void DecodePdf(Decoding& decoding, LoadedImage& image);
void DecodeWithLeptonica(Decoding& decoding, LoadedImage& image, bool bmp);

}  // namespace tescaro::imageio::detail
