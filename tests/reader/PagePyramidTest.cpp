#include "sdk/reader/PagePyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace tescaro::reader {
namespace {

// An image of random pixels, every channel of a colour image drawn on its own,
// but for every third run of eight pixels along a row, near-grey (each
// channel within 12 of one grey): runs of paper and print the colour measure
// leaves at their luminance, and runs where some pixels are coloured.
PixPtr RandomImage(int width, int height, int depth, unsigned seed) {
    PixPtr image(pixCreate(width, height, depth));
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned> byte(0, 255), noise(0, 24);
    const auto near = [&](unsigned grey) { return std::min(std::max(grey + noise(random), 12u) - 12u, 255u); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            l_uint32 value = byte(random);
            if (depth == 32 && (x / 8 + y) % 3 == 0)
                value = (near(value) << 24) | (near(value) << 16) | (near(value) << 8);
            else if (depth == 32)
                value = (byte(random) << 24) | (byte(random) << 16) | (byte(random) << 8);
            pixSetPixel(image.get(), x, y, value);
        }
    return image;
}

// The first pixel where two 8 bpp images differ, or "" when they are equal.
std::string FirstDifference(PIX* got, PIX* want) {
    // Checked first, so that the pixel reads below stay inside both images and a wrong size is
    // never reported as equal.
    if (pixGetWidth(got) != pixGetWidth(want) || pixGetHeight(got) != pixGetHeight(want) || pixGetDepth(got) != 8)
        return "size " + std::to_string(pixGetWidth(got)) + "x" + std::to_string(pixGetHeight(got)) + "x" +
               std::to_string(pixGetDepth(got)) + ", want " + std::to_string(pixGetWidth(want)) + "x" +
               std::to_string(pixGetHeight(want)) + "x8";
    for (int y = 0; y < pixGetHeight(want); ++y)
        for (int x = 0; x < pixGetWidth(want); ++x) {
            l_uint32 a = 0, b = 0;
            pixGetPixel(got, x, y, &a);
            pixGetPixel(want, x, y, &b);
            if (a != b)
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(a) + ", want " +
                       std::to_string(b);
        }
    return "";
}

struct Shape {
    int width, height, depth;
};

class PagePyramidShape : public ::testing::TestWithParam<Shape> {};

// InkGrayOf, pixel by pixel.
PixPtr InkGrayImage(PIX* colour) {
    PixPtr gray(pixCreate(pixGetWidth(colour), pixGetHeight(colour), 8));
    for (int y = 0; y < pixGetHeight(colour); ++y)
        for (int x = 0; x < pixGetWidth(colour); ++x) {
            l_uint32 pixel = 0;
            pixGetPixel(colour, x, y, &pixel);
            pixSetPixel(gray.get(), x, y, InkGrayOf(pixel));
        }
    return gray;
}

// The reader's own grey (every pixel's InkGrayOf, however many pixels are
// turned at once) and halved levels (Leptonica's halving to the bit) must not
// depend on the way they were made, so that a page reads the same whichever
// way its levels were made.
TEST_P(PagePyramidShape, LevelsAreTheInkGreyAndLeptonicasHalves) {
    const Shape shape = GetParam();
    const PixPtr image = RandomImage(shape.width, shape.height, shape.depth, 7u + static_cast<unsigned>(shape.width));
    const PixPtr gray = shape.depth == 32 ? InkGrayImage(image.get()) : PixPtr(pixCopy(nullptr, image.get()));
    const PixPtr copy = GrayCopy(image.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(FirstDifference(copy.get(), gray.get()), "");
    const PixPtr half = HalveToGray(image.get());
    ASSERT_TRUE(half);
    const PixPtr want(pixScaleAreaMap2(gray.get()));
    EXPECT_EQ(FirstDifference(half.get(), want.get()), "");

    const PagePyramid pyramid(image.get());
    ASSERT_GE(pyramid.Levels().size(), 2u);
    if (shape.depth == 8)
        EXPECT_EQ(pyramid.Levels()[0], image.get()) << "a grey page is level 0 itself, read in place";
    else
        EXPECT_EQ(FirstDifference(pyramid.Levels()[0], gray.get()), "") << "a colour page is turned grey once";
    EXPECT_EQ(FirstDifference(pyramid.Levels()[1], want.get()), "");
    for (std::size_t i = 1; i < pyramid.Levels().size(); ++i) {
        EXPECT_EQ(pixGetDepth(pyramid.Levels()[i]), 8);
        EXPECT_EQ(pixGetWidth(pyramid.Levels()[i]), pixGetWidth(pyramid.Levels()[i - 1]) / 2);
    }
}

// No side is under 48, as a smaller page might not be halved and the test needs two levels. Of the
// widths, 147 is nine steps of 16 with 3 pixels over, and 48 is three whole steps.
INSTANTIATE_TEST_SUITE_P(Shapes, PagePyramidShape,
                         ::testing::Values(Shape{97, 61, 32}, Shape{96, 60, 32}, Shape{131, 50, 8}, Shape{64, 99, 8},
                                           // 16 pixels a step in the grey row, then one by one
                                           Shape{147, 49, 32}, Shape{48, 48, 32}),
                         [](const ::testing::TestParamInfo<Shape>& row) {
                             return std::to_string(row.param.width) + "x" + std::to_string(row.param.height) + "x" +
                                    std::to_string(row.param.depth);
                         });

// Colour is not ink: grey and near-grey keep their luminance (Leptonica's, to
// the bit); bright saturated colour comes out as light as paper, a dark-blue
// line through JPEG too, edges and all; black under a translucent mark stays
// dark, and so does real print whose colour is a small part of its darkness
// (under a red box, or mid-grey edges in a photo with a blue cast); dark
// print with coloured edges stays nearly as dark as its luminance.
TEST(PagePyramid, InkGreyLightensColourButNotInk) {
    struct Row {
        const char* what;
        int red, green, blue;
        int want;
    };
    // clang-format off
    const Row rows[] = {
        {"white paper",                   255, 255, 255, 255},
        {"black ink",                      20,  20,  20,  20},
        {"mid grey",                      128, 128, 128, 128},
        {"warm-lit paper",                230, 215, 190, 215},  // luminance only
        {"warm-lit ink",                   60,  50,  35,  50},
        {"cyan security paper",           175, 214, 206, 201},  // luminance only
        {"stroke edge in a cyan photo",   111, 124, 122, 120},  // luminance only
        {"stroke edge in a blue cast",    100, 110, 140, 113},  // luminance only
        {"yellow visa paper",             250, 240, 190, 255},  // luminance 233
        {"red pen",                       220,  30,  30, 255},  // luminance 87
        {"blue pen",                       40,  60, 200, 255},  // luminance 82
        {"blue pen multiplied on paper",   35,  64, 182, 255},  // luminance 79
        {"dark-blue line through JPEG",    46,  68, 167, 236},  // luminance 81
        {"its edge, half as colourful",   120, 131, 193, 247},  // luminance 140
        {"pink highlighter",              255, 170, 170, 255},
        {"black under the highlighter",    70,  25,  25,  39},
        {"print under a red box",         125,  74,  67,  93},  // luminance 88
        {"its soft edge",                 140,  92,  85, 114},  // luminance 105
        {"ink a lens fringed orange",     150, 110,  84, 138},  // luminance 117
        {"dark red",                      120,  10,  10,  73},  // luminance 43
    };
    // clang-format on
    for (const Row& row : rows) {
        const l_uint32 pixel = (static_cast<l_uint32>(row.red) << L_RED_SHIFT) |
                               (static_cast<l_uint32>(row.green) << L_GREEN_SHIFT) |
                               (static_cast<l_uint32>(row.blue) << L_BLUE_SHIFT);
        EXPECT_EQ(InkGrayOf(pixel), row.want) << row.what;
        const PixPtr one(pixCreate(1, 1, 32));
        pixSetPixel(one.get(), 0, 0, pixel);
        const float red = static_cast<float>(row.red), green = static_cast<float>(row.green),
                    blue = static_cast<float>(row.blue);
        const float brightest = std::max({red, green, blue});
        if (brightest - std::min({red, green, blue}) <= static_cast<float>(kNeutralChroma) &&
            brightest - LuminanceOf(red, green, blue) <= static_cast<float>(kNeutralShade)) {
            const PixPtr luminance(pixConvertRGBToLuminance(one.get()));
            l_uint32 value = 0;
            pixGetPixel(luminance.get(), 0, 0, &value);
            EXPECT_EQ(InkGrayOf(pixel), value) << row.what << ": near-grey keeps Leptonica's luminance";
        }
    }
}

// A page photographed in low light is read brightened, its brightest paper
// about at 200, every grey scaled alike; a page in good light is not touched.
TEST(PagePyramid, BrightensADimPage) {
    const PixPtr dim(pixCreate(120, 90, 8));
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) pixSetPixel(dim.get(), x, y, (x + y) % 5 == 0 ? 10 : 50);
    const PagePyramid pyramid(dim.get());
    ASSERT_FALSE(pyramid.Levels().empty());
    PIX* lit = pyramid.Levels()[0];
    ASSERT_NE(lit, dim.get()) << "a dim page is read through a private copy";
    l_uint32 paper = 0, ink = 0;
    pixGetPixel(lit, 1, 0, &paper);
    pixGetPixel(lit, 0, 0, &ink);
    EXPECT_EQ(paper, 200u);
    EXPECT_EQ(ink, 40u);
    l_uint32 original = 0;
    pixGetPixel(dim.get(), 1, 0, &original);
    EXPECT_EQ(original, 50u) << "the page itself is left as it is";
}

// A dark photo is brightened, but never so far that the brightest 0.5% of
// it turns white: a small well-lit document in it (1% of the picture) keeps
// its print darker than its paper, while glare smaller than that (0.2%) does
// not stop the brightening of the rest.
TEST(PagePyramid, BrighteningKeepsASmallLitDocumentUnderWhite) {
    struct Case {
        const char* what;
        int brightWidth;  // columns of the 40-row bright patch
        int brightPaper;
        bool printed;  // every fifth column of the patch print at 40
        int wantDark;  // the dark photo's 20, after
    };
    const Case cases[] = {
        {"a small lit document", 30, 200, true, 24},
        {"a glare spot", 6, 255, false, 200},
    };
    for (const Case& c : cases) {
        const PixPtr photo(pixCreate(400, 300, 8));
        pixSetAllArbitrary(photo.get(), 20);
        for (int y = 100; y < 140; ++y)
            for (int x = 200; x < 200 + c.brightWidth; ++x)
                pixSetPixel(photo.get(), x, y, static_cast<l_uint32>(c.printed && x % 5 == 0 ? 40 : c.brightPaper));
        const PagePyramid pyramid(photo.get());
        ASSERT_FALSE(pyramid.Levels().empty()) << c.what;
        PIX* read = pyramid.Levels()[0];
        l_uint32 dark = 0, paper = 0, print = 0;
        pixGetPixel(read, 10, 10, &dark);
        pixGetPixel(read, 201, 120, &paper);
        pixGetPixel(read, 205, 120, &print);
        EXPECT_EQ(dark, static_cast<l_uint32>(c.wantDark)) << c.what;
        if (!c.printed) continue;
        EXPECT_LE(paper, 240u) << c.what << ": its paper stays under white";
        EXPECT_LE(print + 150, paper) << c.what << ": its print stays print";
    }
}

TEST(PagePyramid, ConvertsOtherKindsAndRefusesNothingUsable) {
    const PixPtr binary(pixCreate(100, 80, 1));
    const PagePyramid fromBinary(binary.get());
    ASSERT_FALSE(fromBinary.Levels().empty());
    EXPECT_NE(fromBinary.Levels()[0], binary.get()) << "a 1 bpp page is converted to a private grey copy";
    EXPECT_EQ(pixGetDepth(fromBinary.Levels()[0]), 8);

    EXPECT_TRUE(PagePyramid(nullptr).Levels().empty());
    // The two helpers return null for 1 bpp, though the pyramid accepts such a page by converting
    // it first.
    EXPECT_FALSE(HalveToGray(binary.get()));
    EXPECT_FALSE(GrayCopy(binary.get()));
    // Half of one pixel is no pixels, so there is no image to return.
    const PixPtr tiny(pixCreate(1, 1, 8));
    EXPECT_FALSE(HalveToGray(tiny.get()));
    const PixPtr small(pixCreate(30, 30, 8));
    EXPECT_EQ(PagePyramid(small.get()).Levels().size(), 1u) << "a page under 48 pixels is not halved";
}

}  // namespace
}  // namespace tescaro::reader
