// Raw SANE frames to images, on hand-made frames; option arithmetic; kinds.

#include "sdk/scan/DeviceOptions.h"
#include "sdk/scan/PageAssembly.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tescaro::scan {
namespace {

Frame MakeFrame(SANE_Frame format, int depth, int pixels, int bytesPerLine, int lines, std::vector<std::uint8_t> data,
                bool last = true) {
    Frame frame;
    frame.parameters.format = format;
    frame.parameters.last_frame = last ? SANE_TRUE : SANE_FALSE;
    frame.parameters.depth = depth;
    frame.parameters.pixels_per_line = pixels;
    frame.parameters.bytes_per_line = bytesPerLine;
    frame.parameters.lines = lines;
    frame.data = std::move(data);
    return frame;
}

l_uint32 Pixel(PIX* pix, int x, int y) {
    l_uint32 value = 0;
    pixGetPixel(pix, x, y, &value);
    return value;
}

l_uint32 Rgb(l_int32 r, l_int32 g, l_int32 b) {
    l_uint32 value = 0;
    composeRGBPixel(r, g, b, &value);
    return value;
}

TEST(AssemblePage, SixteenBitGreyKeepsTheHighByteOfHostOrderSamples) {
    std::vector<std::uint8_t> data(4);
    const std::uint16_t samples[2] = {0x12FF, 0xAB01};
    std::memcpy(data.data(), samples, sizeof samples);
    std::string error;
    PixPtr pix = AssemblePage({MakeFrame(SANE_FRAME_GRAY, 16, 2, 4, 1, data)}, error);
    ASSERT_NE(pix, nullptr) << error;
    EXPECT_EQ(pixGetDepth(pix.get()), 8);
    EXPECT_EQ(Pixel(pix.get(), 0, 0), 0x12u);
    EXPECT_EQ(Pixel(pix.get(), 1, 0), 0xABu);
}

TEST(AssemblePage, LineArtKeepsBitsAndClearsTheTailOfTheLastByte) {
    // 10 pixels a line in 2 bytes plus a padding byte; the tail bits are set on purpose.
    std::string error;
    PixPtr pix =
        AssemblePage({MakeFrame(SANE_FRAME_GRAY, 1, 10, 3, 2, {0b10100000, 0b11111111, 0xFF, 0, 0, 0})}, error);
    ASSERT_NE(pix, nullptr) << error;
    EXPECT_EQ(pixGetDepth(pix.get()), 1);
    EXPECT_EQ(Pixel(pix.get(), 0, 0), 1u);
    EXPECT_EQ(Pixel(pix.get(), 1, 0), 0u);
    EXPECT_EQ(Pixel(pix.get(), 2, 0), 1u);
    EXPECT_EQ(Pixel(pix.get(), 9, 0), 1u);
    l_int32 ones = 0;
    pixCountPixels(pix.get(), &ones, nullptr);
    EXPECT_EQ(ones, 4);  // bits 0, 2, 8, 9 of the first line; none of the tail or padding
}

TEST(AssemblePage, ColourLineArtGivesEightColours) {
    // Two pixels, 3 bits each, most significant first: (1,0,1) then (0,1,1).
    std::string error;
    PixPtr pix = AssemblePage({MakeFrame(SANE_FRAME_RGB, 1, 2, 1, 1, {0b10101100})}, error);
    ASSERT_NE(pix, nullptr) << error;
    EXPECT_EQ(Pixel(pix.get(), 0, 0), Rgb(255, 0, 255));
    EXPECT_EQ(Pixel(pix.get(), 1, 0), Rgb(0, 255, 255));
}

TEST(AssemblePage, OnlyWholeAnnouncedLinesCount) {
    std::string error;
    // Unknown length (hand-held): 2 whole lines and half of a third.
    PixPtr open = AssemblePage({MakeFrame(SANE_FRAME_GRAY, 8, 2, 2, -1, {1, 2, 3, 4, 5})}, error);
    ASSERT_NE(open, nullptr) << error;
    EXPECT_EQ(pixGetHeight(open.get()), 2);
    // More data than the device announced: the extra line is dropped.
    PixPtr capped = AssemblePage({MakeFrame(SANE_FRAME_GRAY, 8, 2, 2, 1, {1, 2, 3, 4})}, error);
    ASSERT_NE(capped, nullptr) << error;
    EXPECT_EQ(pixGetHeight(capped.get()), 1);
}

TEST(AssemblePage, ThreePassFramesMayBeShorterThanAnnouncedAndComeInAnyOrder) {
    std::string error;
    PixPtr pix = AssemblePage(
        {MakeFrame(SANE_FRAME_BLUE, 8, 1, 1, 2, {30, 31}, false), MakeFrame(SANE_FRAME_RED, 8, 1, 1, 2, {10}, false),
         MakeFrame(SANE_FRAME_GREEN, 8, 1, 1, 2, {20, 21})},
        error);
    ASSERT_NE(pix, nullptr) << error;
    EXPECT_EQ(pixGetHeight(pix.get()), 1);  // the shortest frame decides
    EXPECT_EQ(Pixel(pix.get(), 0, 0), Rgb(10, 20, 30));
}

struct MalformedCase {
    const char* name;
    std::vector<Frame> frames;
};

class MalformedFrames : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFrames, AreRefusedWithAReason) {
    std::string error;
    EXPECT_EQ(AssemblePage(GetParam().frames, error), nullptr);
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFrames,
    ::testing::Values(
        MalformedCase{"NoFrames", {}}, MalformedCase{"NoLines", {MakeFrame(SANE_FRAME_GRAY, 8, 4, 4, 3, {1, 2})}},
        MalformedCase{"LineTooShortForItsPixels",
                      {MakeFrame(SANE_FRAME_RGB, 8, 4, 6, 1, std::vector<std::uint8_t>(12))}},
        MalformedCase{"FourBitDepth", {MakeFrame(SANE_FRAME_GRAY, 4, 2, 1, 1, {0})}},
        MalformedCase{"ZeroWidth", {MakeFrame(SANE_FRAME_GRAY, 8, 0, 0, 1, {})}},
        MalformedCase{"LoneColourFrame", {MakeFrame(SANE_FRAME_RED, 8, 1, 1, 1, {1})}},
        MalformedCase{
            "TwoFrames",
            {MakeFrame(SANE_FRAME_RED, 8, 1, 1, 1, {1}, false), MakeFrame(SANE_FRAME_GREEN, 8, 1, 1, 1, {1})}},
        MalformedCase{"RepeatedColour",
                      {MakeFrame(SANE_FRAME_RED, 8, 1, 1, 1, {1}, false),
                       MakeFrame(SANE_FRAME_RED, 8, 1, 1, 1, {1}, false), MakeFrame(SANE_FRAME_BLUE, 8, 1, 1, 1, {1})}},
        MalformedCase{
            "ColoursOfDifferentWidth",
            {MakeFrame(SANE_FRAME_RED, 8, 1, 1, 1, {1}, false), MakeFrame(SANE_FRAME_GREEN, 8, 2, 2, 1, {1, 1}, false),
             MakeFrame(SANE_FRAME_BLUE, 8, 1, 1, 1, {1})}}),
    [](const ::testing::TestParamInfo<MalformedCase>& row) { return row.param.name; });

struct NearestCase {
    const char* name;
    SANE_Constraint_Type type;
    SANE_Range range;
    std::vector<SANE_Word> list;  // count first, as SANE lays it out
    SANE_Word wanted;
    SANE_Word expected;
};

class Nearest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(Nearest, PicksTheClosestOfferedValue) {
    const NearestCase& c = GetParam();
    SANE_Option_Descriptor descriptor{};
    descriptor.constraint_type = c.type;
    if (c.type == SANE_CONSTRAINT_RANGE) descriptor.constraint.range = &c.range;
    if (c.type == SANE_CONSTRAINT_WORD_LIST) descriptor.constraint.word_list = c.list.data();
    EXPECT_EQ(NearestAllowed(descriptor, c.wanted), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Constraints, Nearest,
    ::testing::Values(NearestCase{"InRange", SANE_CONSTRAINT_RANGE, {75, 1200, 1}, {}, 300, 300},
                      NearestCase{"AboveRange", SANE_CONSTRAINT_RANGE, {75, 200, 1}, {}, 300, 200},
                      NearestCase{"BelowRange", SANE_CONSTRAINT_RANGE, {75, 200, 1}, {}, 10, 75},
                      NearestCase{"SnapsToStepFromMinimum", SANE_CONSTRAINT_RANGE, {50, 1200, 100}, {}, 300, 350},
                      NearestCase{"StepNeverPassesMaximum", SANE_CONSTRAINT_RANGE, {50, 1000, 100}, {}, 1000, 950},
                      NearestCase{"ListNearest", SANE_CONSTRAINT_WORD_LIST, {}, {4, 75, 150, 600, 1200}, 300, 150},
                      NearestCase{"ListTieGoesUp", SANE_CONSTRAINT_WORD_LIST, {}, {2, 200, 400}, 300, 400},
                      NearestCase{"ListExact", SANE_CONSTRAINT_WORD_LIST, {}, {3, 100, 300, 600}, 300, 300},
                      NearestCase{"Unconstrained", SANE_CONSTRAINT_NONE, {}, {}, 300, 300}),
    [](const ::testing::TestParamInfo<NearestCase>& row) { return row.param.name; });

TEST(KindOfDeviceType, SortsSaneTypePhrasesIntoKinds) {
    const std::vector<std::pair<std::string_view, unsigned>> cases{{"flatbed scanner", kFlatbedKind},
                                                                   {"Flatbed Scanner", kFlatbedKind},
                                                                   {"multi-function peripheral", kFlatbedKind},
                                                                   {"sheetfed scanner", kSheetFedKind},
                                                                   {"ADF scanner", kSheetFedKind},
                                                                   {"still camera", kCameraKind},
                                                                   {"video camera", kCameraKind},
                                                                   {"virtual device", kOtherKind},
                                                                   {"handheld scanner", kOtherKind},
                                                                   {"", kOtherKind}};
    for (const auto& [type, kind] : cases) EXPECT_EQ(KindOfDeviceType(type), kind) << type;
}

}  // namespace
}  // namespace tescaro::scan
