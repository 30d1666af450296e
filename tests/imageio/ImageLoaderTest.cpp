// The loader behind every way an image enters the service: each format it
// reads, pages, orientation, and the table of bad inputs, refused with a
// reason, never a hang, and never a word on standard error.

#include "sdk/imageio/ImageLoader.h"
#include "tests/imageio/ScratchFolder.h"
#include "tests/support/ImageSamples.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tescaro::testing::images {
namespace {

namespace fs = std::filesystem;
using imageio::ImageLoadError;
using imageio::ImageLoadFailure;
using imageio::LoadImageFile;
using imageio::LoadOptions;

class ImageLoader : public ScratchFolderTest {
protected:
    ImageLoader() : ScratchFolderTest("tescaro-loader") {}
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const fs::path path = folder_ / fs::u8path(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
};

// Mean difference per channel between two pictures of the same size.
double MeanDifference(PIX* a, PIX* b) {
    if (pixGetWidth(a) != pixGetWidth(b) || pixGetHeight(a) != pixGetHeight(b)) return 1e9;
    double total = 0;
    for (l_int32 y = 0; y < pixGetHeight(a); ++y)
        for (l_int32 x = 0; x < pixGetWidth(a); ++x) {
            l_int32 ra, ga, ba, rb, gb, bb;
            pixGetRGBPixel(a, x, y, &ra, &ga, &ba);
            pixGetRGBPixel(b, x, y, &rb, &gb, &bb);
            total += std::abs(ra - rb) + std::abs(ga - gb) + std::abs(ba - bb);
        }
    return total / (3.0 * pixGetWidth(a) * pixGetHeight(a));
}

class BadInputTable : public ImageLoader, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTable, IsRefusedWithItsReasonAndNothingOnStandardError) {
    const BadInput& row = GetParam();
    const std::string path = row.make(folder_);
    StderrCapture stderrText;
    try {
        LoadImageFile(path, LoadOptions{imageio::kMaxPages});
        ADD_FAILURE() << "loaded";
    } catch (const ImageLoadError& error) {
        EXPECT_EQ(static_cast<int>(error.failure), static_cast<int>(row.failure)) << error.what();
        EXPECT_NE(std::string(error.what()).find(row.reasonPart), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("«" + path + "»"), std::string::npos) << error.what();
    }
    EXPECT_EQ(stderrText.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputTable, ::testing::ValuesIn(BadInputs()),
                         [](const ::testing::TestParamInfo<BadInput>& row) { return row.param.name; });

TEST_F(ImageLoader, ReadsEveryFormatAsItWasWritten) {
    const PixPtr picture = Picture();
    for (const Sample& sample : EveryFormat()) {
        SCOPED_TRACE(sample.extension);
        const std::string path = Write("страница №1." + sample.extension, sample.bytes);
        StderrCapture stderrText;
        const imageio::LoadedImage image = LoadImageFile(path);
        EXPECT_EQ(stderrText.Finish(), "");
        EXPECT_EQ(image.format, sample.format);
        ASSERT_EQ(image.pages.size(), 1u);
        PIX* page = image.pages.front().get();
        EXPECT_EQ(pixGetDepth(page), 32);
        EXPECT_EQ(MeanDifference(page, picture.get()), sample.lossless ? 0.0 : MeanDifference(page, picture.get()));
        EXPECT_LT(MeanDifference(page, picture.get()), 6.0);
    }
}

// HEIF's planes are turned into the page's rows by the loader, not by
// libheif: every layout a HEVC stream comes in reads as it was written.
TEST_F(ImageLoader, HeifOfEveryPlaneLayoutReadsAsWritten) {
    const PixPtr picture = Picture();
    for (const HeifPlanes planes : {HeifPlanes::InterleavedRgb, HeifPlanes::YCbCr444, HeifPlanes::YCbCr420}) {
        SCOPED_TRACE(static_cast<int>(planes));
        const Bytes heif = EncodeHeif(picture.get(), planes);
        const imageio::LoadedImage image = imageio::LoadImageMemory(heif.data(), heif.size());
        ASSERT_EQ(image.pages.size(), 1u);
        // Half the chroma samples of a picture that changes at every pixel.
        EXPECT_LT(MeanDifference(image.pages.front().get(), picture.get()),
                  planes == HeifPlanes::YCbCr420 ? 10.0 : 6.0);
    }
}

// HEVC codes a picture in whole blocks: 2049 pixels wide, wider than a grid's
// tile, is coded 2056 wide, and libheif checks that size too.
TEST_F(ImageLoader, HeifOfAnUnevenWidthBeyondATileReads) {
    const PixPtr page(pixScaleToSize(Picture().get(), 2049, 24));
    const Bytes heif = EncodeHeif(page.get(), HeifPlanes::YCbCr420);
    const imageio::LoadedImage image = imageio::LoadImageMemory(heif.data(), heif.size());
    ASSERT_EQ(image.pages.size(), 1u);
    EXPECT_EQ(pixGetWidth(image.pages.front().get()), 2049);
    EXPECT_EQ(pixGetHeight(image.pages.front().get()), 24);
}

// The decoders that run in the loader's own thread look at the time between
// rows: with no time at all, a page of a few hundred rows is refused as too
// costly, with the limit in the reason.
TEST_F(ImageLoader, DecodersInTheLoadersThreadStopAtTheTimeLimit) {
    const PixPtr page(pixScale(Picture().get(), 6.0f, 6.0f));  // 576 x 384
    const std::pair<const char*, Bytes> files[] = {
        {"JPEG", EncodeWithLeptonica(page.get(), IFF_JFIF_JPEG)},
        {"PNG", EncodeWithLeptonica(page.get(), IFF_PNG)},
        {"TIFF", EncodeTiff({page.get()})},
        {"TIFF (LZW)", EncodeWithLeptonica(page.get(), IFF_TIFF_LZW)},
    };
    LoadOptions options;
    options.timeLimit = std::chrono::milliseconds(0);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(imageio::LoadImageMemory(bytes.data(), bytes.size()));
        try {
            imageio::LoadImageMemory(bytes.data(), bytes.size(), options);
            ADD_FAILURE() << "decoded with no time";
        } catch (const ImageLoadError& error) {
            EXPECT_EQ(error.failure, ImageLoadFailure::TooLarge) << error.what();
            EXPECT_NE(std::string(error.what()).find("больше 0 с (предел времени)"), std::string::npos) << error.what();
        }
    }
}

// Upright colour pages are decoded straight into the page's rows; every kind
// of file that takes that path, and its neighbours that do not, must give
// Leptonica's own pixels, word for word, with the low byte 0.
TEST_F(ImageLoader, ColourPagesAreLeptonicasPixelsWordForWord) {
    const PixPtr picture = Picture();
    PixPtr withAlpha(pixCopy(nullptr, picture.get()));
    pixSetSpp(withAlpha.get(), 4);
    const PixPtr mapped(pixOctreeColorQuant(picture.get(), 128, 0));
    const auto encoded = [](PIX* pix, int format) {
        l_uint8* bytes = nullptr;
        size_t size = 0;
        if (pixWriteMem(&bytes, &size, pix, format) != 0) return Bytes{};
        Bytes out(bytes, bytes + size);
        lept_free(bytes);
        return out;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"rgb.png", encoded(picture.get(), IFF_PNG)},
        {"rgba.png", encoded(withAlpha.get(), IFF_PNG)},
        {"palette.png", encoded(mapped.get(), IFF_PNG)},
        {"colour.jpg", encoded(picture.get(), IFF_JFIF_JPEG)},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_FALSE(file.bytes.empty());
        const std::string path = Write(file.name, file.bytes);
        const imageio::LoadedImage image = LoadImageFile(path);
        ASSERT_EQ(image.pages.size(), 1u);
        PIX* page = image.pages.front().get();
        const PixPtr read(pixRead(path.c_str()));
        ASSERT_TRUE(read);
        const PixPtr want(pixGetDepth(read.get()) == 32 ? pixClone(read.get()) : pixConvertTo32(read.get()));
        ASSERT_EQ(pixGetDepth(page), 32);
        ASSERT_EQ(pixGetWidth(page), pixGetWidth(want.get()));
        ASSERT_EQ(pixGetHeight(page), pixGetHeight(want.get()));
        const l_uint32* got = pixGetData(page);
        const l_uint32* expected = pixGetData(want.get());
        const auto pixels = static_cast<std::size_t>(pixGetWidth(page)) * static_cast<std::size_t>(pixGetHeight(page));
        std::size_t differing = 0, lowBytes = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            differing += (got[i] & ~l_uint32{0xff}) != (expected[i] & ~l_uint32{0xff});
            lowBytes += (got[i] & 0xff) != 0;
        }
        EXPECT_EQ(differing, 0u) << "pixels unlike Leptonica's";
        EXPECT_EQ(lowBytes, 0u) << "pixels whose low byte is not 0";
    }
}

TEST_F(ImageLoader, GreySourcesStayGreyAndLargeColourPagesComeGrey) {
    const PixPtr picture = Picture();
    const PixPtr grey(pixConvertRGBToLuminance(picture.get()));
    const std::string greyPng = Write("grey.png", EncodeWithLeptonica(grey.get(), IFF_PNG));
    EXPECT_EQ(pixGetDepth(LoadImageFile(greyPng).pages.front().get()), 8);

    // Asked for grey above a size: the luminance Leptonica computes, to the
    // bit; WebP gives its codec's own luma (BT.601), spread to the full range.
    const PixPtr luma(pixConvertRGBToGray(picture.get(), 0.299f, 0.587f, 0.114f));
    LoadOptions options;
    options.grayAbovePixels = 1000;
    for (const Sample& sample : EveryFormat()) {
        if (!sample.lossless) continue;
        SCOPED_TRACE(sample.extension);
        const PixPtr page =
            std::move(LoadImageFile(Write("c." + sample.extension, sample.bytes), options).pages.front());
        ASSERT_EQ(pixGetDepth(page.get()), 8);
        if (sample.extension == "webp") {
            // Off by a level at most (the limited range's rounding).
            const PixPtr difference(pixAbsDifference(page.get(), luma.get()));
            l_int32 most = 255;
            pixGetExtremeValue(difference.get(), 1, L_SELECT_MAX, nullptr, nullptr, nullptr, &most);
            EXPECT_LE(most, 1);
            continue;
        }
        l_int32 same = 0;
        pixEqual(page.get(), grey.get(), &same);
        EXPECT_TRUE(same);
    }
}

struct Oriented {
    const char* format;
    std::function<Bytes(PIX* stored, int orientation)> encode;
    bool lossless;
};

TEST_F(ImageLoader, ExifOrientationIsAppliedForEveryFormatThatCarriesIt) {
    const PixPtr upright = Picture();
    const Oriented formats[] = {
        {"JPEG", [](PIX* p, int o) { return WithJpegOrientation(EncodeWithLeptonica(p, IFF_JFIF_JPEG), o); }, false},
        {"PNG", [](PIX* p, int o) { return WithPngOrientation(EncodeWithLeptonica(p, IFF_PNG), o); }, true},
        {"TIFF", [](PIX* p, int o) { return EncodeTiff({p}, o); }, true},
        {"WebP", [](PIX* p, int o) { return EncodeWebp(p, o); }, true},
    };
    for (const Oriented& format : formats)
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(format.format) + " orientation " + std::to_string(orientation));
            const PixPtr stored = StoredFor(upright.get(), orientation);
            const std::string path = Write("turned", format.encode(stored.get(), orientation));
            const PixPtr page = std::move(LoadImageFile(path).pages.front());
            ASSERT_EQ(pixGetWidth(page.get()), 96);
            ASSERT_EQ(pixGetHeight(page.get()), 64);
            EXPECT_LT(MeanDifference(page.get(), upright.get()), format.lossless ? 0.001 : 6.0);
        }
}

TEST_F(ImageLoader, ALargePdfPageIsRenderedInBandsThatJoinUp) {
    // 5000 x 3334 at 300 dpi: over the size that is rendered a band at a time.
    const PixPtr picture = Picture();
    const std::string path = Write("large.pdf", EncodePdf({picture.get()}, 5000 * 72.0 / 300));
    LoadOptions options;
    options.grayAbovePixels = 1;  // as the service holds such a page
    const PixPtr page = std::move(LoadImageFile(path, options).pages.front());
    ASSERT_EQ(pixGetWidth(page.get()), 5000);
    ASSERT_EQ(pixGetHeight(page.get()), 3334);
    const PixPtr small(pixScaleToSize(page.get(), 96, 64));
    const PixPtr grey(pixConvertRGBToLuminance(picture.get()));
    const PixPtr expected(pixConvertTo32(grey.get()));
    const PixPtr got(pixConvertTo32(small.get()));
    EXPECT_LT(MeanDifference(got.get(), expected.get()), 8.0);
}

TEST_F(ImageLoader, MultiPageFilesGiveTheirPagesInOrderUpToTheLimit) {
    std::vector<PixPtr> pictures;
    for (int i = 0; i < imageio::kMaxPages + 2; ++i)
        pictures.emplace_back(pixScale(Picture().get(), 1.0f + 0.25f * static_cast<float>(i), 1.0f));
    std::vector<PIX*> pages;
    for (const auto& p : pictures) pages.push_back(p.get());
    const std::vector<PIX*> three(pages.begin(), pages.begin() + 3);
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {{"three.tif", EncodeTiff(three)},
                 {"three.pdf", EncodePdf(three)},
                 {"many.tif", EncodeTiff(pages)},
                 {"many.pdf", EncodePdf(pages)}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = Write(file.name, file.bytes);
        const bool many = std::string(file.name).rfind("many", 0) == 0;
        const imageio::LoadedImage first = LoadImageFile(path);
        EXPECT_EQ(first.pages.size(), 1u);
        EXPECT_EQ(first.pagesInFile, many ? static_cast<int>(pages.size()) : 3);
        const imageio::LoadedImage all = LoadImageFile(path, LoadOptions{imageio::kMaxPages});
        ASSERT_EQ(all.pages.size(), many ? std::size_t{imageio::kMaxPages} : 3u);
        // Each page has its own width; a PDF page is rendered at 300 dpi.
        const bool pdf = std::string(file.name).find(".pdf") != std::string::npos;
        for (std::size_t i = 0; i < all.pages.size(); ++i) {
            const l_int32 expected = pdf ? 300 : pixGetWidth(pages[i]);
            EXPECT_NEAR(pixGetWidth(all.pages[i].get()), expected, 1) << "page " << i + 1;
        }
    }
}

}  // namespace
}  // namespace tescaro::testing::images
