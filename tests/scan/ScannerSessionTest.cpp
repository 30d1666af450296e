// The engine against SANE's test device (virtual configuration only).

#include "sdk/scan/ScannerSession.h"
#include "tests/scan/TestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace tescaro::scan {
namespace {

using testing::TestDeviceRequest;
using testing::TestPagePixels;

ScannerSession& Session() { return ScannerSession::Instance(); }

std::string Describe(const ScanOutcome& outcome) {
    return std::string(StatusCodeName(outcome.code)) + ": " + outcome.message;
}

TEST(ScannerSession, FindsTheTestDeviceAmongEveryKindButNotAmongFlatbeds) {
    const std::vector<DeviceInfo> all = Session().FindDevices(~0u);
    const auto test = std::find_if(all.begin(), all.end(), [](const DeviceInfo& d) { return d.name == "test:0"; });
    ASSERT_NE(test, all.end());
    EXPECT_EQ(test->type, "virtual device");
    EXPECT_EQ(test->model, "frontend-tester");
    // No image is configured for this process, so the image-serving devices stay hidden.
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const DeviceInfo& d) { return d.name.rfind("pnm", 0) == 0; }));

    const std::vector<DeviceInfo> flatbeds = Session().FindDevices(kFlatbedKind | kSheetFedKind | kCameraKind);
    EXPECT_TRUE(flatbeds.empty());
    EXPECT_FALSE(Session().FindDevices(kOtherKind).empty());
}

struct SizeCase {
    int dpi;
    ScanMode mode;
    l_int32 depth;
};

class PageSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PageSize, FollowsResolutionAndMode) {
    const SizeCase c = GetParam();
    const ScanOutcome outcome = Session().Scan(TestDeviceRequest(c.dpi, c.mode));
    ASSERT_EQ(outcome.code, ScanStatusCode::Success) << Describe(outcome);
    EXPECT_EQ(StatusCodeName(outcome.code), "Success");  // the name the client compares
    ASSERT_NE(outcome.image, nullptr);
    EXPECT_EQ(pixGetWidth(outcome.image.get()), TestPagePixels(80, c.dpi));
    EXPECT_EQ(pixGetHeight(outcome.image.get()), TestPagePixels(100, c.dpi));
    EXPECT_EQ(pixGetDepth(outcome.image.get()), c.depth);
    EXPECT_EQ(pixGetXRes(outcome.image.get()), c.dpi);
    EXPECT_EQ(outcome.resolutionUsed, c.dpi);
    EXPECT_NE(outcome.message.find(std::to_string(c.dpi) + " dpi"), std::string::npos) << outcome.message;
}

INSTANTIATE_TEST_SUITE_P(Modes, PageSize,
                         ::testing::Values(SizeCase{300, ScanMode::Color, 32}, SizeCase{300, ScanMode::Gray, 8},
                                           SizeCase{300, ScanMode::LineArt, 1}, SizeCase{75, ScanMode::Color, 32},
                                           SizeCase{150, ScanMode::LineArt, 1}));

// A solid page read in each mode: catches swapped channels and inverted line art.
struct PolarityCase {
    const char* picture;
    ScanMode mode;
    double meanOfOnes;  // share of set bits (1 bpp) or mean sample / 255
};

class Polarity : public ::testing::TestWithParam<PolarityCase> {};

TEST_P(Polarity, BlackIsBlackInEveryMode) {
    const PolarityCase c = GetParam();
    const ScanOutcome outcome = Session().Scan(TestDeviceRequest(50, c.mode, {{"test-picture", c.picture}}));
    ASSERT_EQ(outcome.code, ScanStatusCode::Success) << Describe(outcome);
    PIX* pix = outcome.image.get();
    const double pixels = static_cast<double>(pixGetWidth(pix)) * pixGetHeight(pix);
    double measured = 0;
    if (pixGetDepth(pix) == 1) {
        l_int32 ones = 0;
        pixCountPixels(pix, &ones, nullptr);
        measured = ones / pixels;
    } else {
        PixPtr gray(pixConvertTo8(pix, 0));
        l_float32 mean = 0;
        pixGetAverageMasked(gray.get(), nullptr, 0, 0, 1, L_MEAN_ABSVAL, &mean);
        measured = static_cast<double>(mean) / 255.0;
    }
    EXPECT_NEAR(measured, c.meanOfOnes, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Pictures, Polarity,
                         ::testing::Values(PolarityCase{"Solid black", ScanMode::LineArt, 1.0},
                                           PolarityCase{"Solid white", ScanMode::LineArt, 0.0},
                                           PolarityCase{"Solid black", ScanMode::Gray, 0.0},
                                           PolarityCase{"Solid white", ScanMode::Gray, 1.0},
                                           PolarityCase{"Solid white", ScanMode::Color, 1.0}));

// However the device delivers the colour page, the picture is the same.
struct DeliveryCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> options;
};

class Delivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(Delivery, GivesTheOnePassPicture) {
    const auto reference = Session().Scan(TestDeviceRequest(100, ScanMode::Color, {{"test-picture", "Color pattern"}}));
    ASSERT_EQ(reference.code, ScanStatusCode::Success) << Describe(reference);
    std::vector<std::pair<std::string, std::string>> options{{"test-picture", "Color pattern"}};
    for (const auto& option : GetParam().options) options.push_back(option);
    const ScanOutcome outcome = Session().Scan(TestDeviceRequest(100, ScanMode::Color, options));
    ASSERT_EQ(outcome.code, ScanStatusCode::Success) << Describe(outcome);
    l_int32 same = 0;
    pixEqual(reference.image.get(), outcome.image.get(), &same);
    EXPECT_TRUE(same);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Delivery,
    ::testing::Values(DeliveryCase{"ThreePassRGB", {{"three-pass", "yes"}, {"three-pass-order", "RGB"}}},
                      DeliveryCase{"ThreePassGBR", {{"three-pass", "yes"}, {"three-pass-order", "GBR"}}},
                      DeliveryCase{"ThreePassBRG", {{"three-pass", "yes"}, {"three-pass-order", "BRG"}}},
                      DeliveryCase{"ThreePassBGR", {{"three-pass", "yes"}, {"three-pass-order", "BGR"}}},
                      DeliveryCase{"SmallReads", {{"read-limit", "yes"}, {"read-limit-size", "1000"}}},
                      DeliveryCase{"FuzzyParameters", {{"fuzzy-parameters", "yes"}}}),
    [](const ::testing::TestParamInfo<DeliveryCase>& row) { return row.param.name; });

TEST(ScannerSession, HandScannerPageOfUnknownLengthIsReadToItsEnd) {
    bool sawUnknownLength = false;
    const ScanOutcome outcome =
        Session().Scan(TestDeviceRequest(100, ScanMode::Gray, {{"hand-scanner", "yes"}}), [&](double fraction) {
            sawUnknownLength |= fraction < 0;
            return true;
        });
    ASSERT_EQ(outcome.code, ScanStatusCode::Success) << Describe(outcome);
    EXPECT_TRUE(sawUnknownLength);
    EXPECT_EQ(pixGetWidth(outcome.image.get()), TestPagePixels(110, 100));  // hand-held: 11 cm wide
    EXPECT_GT(pixGetHeight(outcome.image.get()), 0);
}

TEST(ScannerSession, LostPixelsAtLineEndsAreSkippedNotShifted) {
    const auto reference = Session().Scan(TestDeviceRequest(100, ScanMode::Gray));
    const auto lossy = Session().Scan(TestDeviceRequest(100, ScanMode::Gray, {{"ppl-loss", "7"}}));
    ASSERT_EQ(lossy.code, ScanStatusCode::Success) << Describe(lossy);
    const l_int32 width = pixGetWidth(lossy.image.get());
    EXPECT_EQ(width, pixGetWidth(reference.image.get()) - 7);
    BOX* box = boxCreate(0, 0, width, pixGetHeight(lossy.image.get()));
    PixPtr cropped(pixClipRectangle(reference.image.get(), box, nullptr));
    boxDestroy(&box);
    l_int32 same = 0;
    pixEqual(cropped.get(), lossy.image.get(), &same);
    EXPECT_TRUE(same);
}

struct FailureCase {
    const char* readReturnValue;
    ScanStatusCode code;
    const char* reason;  // part of the Russian message
};

class ReadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadFailure, GivesItsCodeAndMessageAndFreesTheDevice) {
    const FailureCase c = GetParam();
    const ScanOutcome outcome =
        Session().Scan(TestDeviceRequest(100, ScanMode::Color, {{"read-return-value", c.readReturnValue}}));
    EXPECT_EQ(outcome.code, c.code) << Describe(outcome);
    EXPECT_EQ(outcome.image, nullptr);
    EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << outcome.message;
    // The device was cancelled and closed: the next scan works.
    const ScanOutcome next = Session().Scan(TestDeviceRequest(50, ScanMode::Gray));
    EXPECT_EQ(next.code, ScanStatusCode::Success) << Describe(next);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ReadFailure,
    ::testing::Values(FailureCase{"SANE_STATUS_JAMMED", ScanStatusCode::Jammed, "застряла бумага"},
                      FailureCase{"SANE_STATUS_NO_DOCS", ScanStatusCode::NoDocuments, "нет документов"},
                      FailureCase{"SANE_STATUS_COVER_OPEN", ScanStatusCode::CoverOpen, "крышка сканера открыта"},
                      FailureCase{"SANE_STATUS_IO_ERROR", ScanStatusCode::IoError, "ошибка ввода-вывода"},
                      FailureCase{"SANE_STATUS_DEVICE_BUSY", ScanStatusCode::DeviceBusy, "сканер занят"},
                      FailureCase{"SANE_STATUS_CANCELLED", ScanStatusCode::Cancelled, "отменено"},
                      FailureCase{"SANE_STATUS_UNSUPPORTED", ScanStatusCode::Unsupported, "не поддерживается"},
                      FailureCase{"SANE_STATUS_INVAL", ScanStatusCode::InvalidArgument, "недопустимое значение"},
                      FailureCase{"SANE_STATUS_NO_MEM", ScanStatusCode::NoMemory, "недостаточно памяти"},
                      FailureCase{"SANE_STATUS_ACCESS_DENIED", ScanStatusCode::AccessDenied,
                                  "доступ к сканеру запрещён"},
                      // End of data before the first line: a failure, never an empty success.
                      FailureCase{"SANE_STATUS_EOF", ScanStatusCode::Failed, "ни одной строки"}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.readReturnValue).substr(12); });

TEST(ScannerSession, FeederRunsEmptyAfterItsTenPages) {
    int pages = 0;
    const BatchOutcome batch = Session().ScanPages(
        TestDeviceRequest(50, ScanMode::Gray, {{"source", "Automatic Document Feeder"}}), 25, [&](ScanOutcome&& page) {
            EXPECT_NE(page.image, nullptr);
            ++pages;
            return true;
        });
    EXPECT_EQ(batch.code, ScanStatusCode::NoDocuments) << batch.message;
    EXPECT_NE(batch.message.find("нет документов"), std::string::npos) << batch.message;
    EXPECT_EQ(batch.pagesScanned, 10);
    EXPECT_EQ(pages, 10);
}

TEST(ScannerSession, DeviceThatStopsSendingIsAbandonedAndReleased) {
    ScanRequest request =
        TestDeviceRequest(300, ScanMode::Color, {{"read-delay", "yes"}, {"read-delay-duration", "200000"}});
    request.stallTimeout = std::chrono::milliseconds(40);
    const ScanOutcome outcome = Session().Scan(request);
    EXPECT_EQ(outcome.code, ScanStatusCode::IoError) << Describe(outcome);
    EXPECT_NE(outcome.message.find("перестал передавать данные"), std::string::npos) << outcome.message;
    const ScanOutcome next = Session().Scan(TestDeviceRequest(50, ScanMode::Gray));
    EXPECT_EQ(next.code, ScanStatusCode::Success) << Describe(next);
}

TEST(ScannerSession, ProgressCanCancelAndIsNotReenteredBySane) {
    int calls = 0;
    ScanOutcome nested;
    std::vector<DeviceInfo> devicesDuringScan;
    const ScanOutcome outcome =
        Session().Scan(TestDeviceRequest(300, ScanMode::Color, {{"read-limit", "yes"}, {"read-limit-size", "4096"}}),
                       [&](double fraction) {
                           EXPECT_GE(fraction, 0.0);
                           EXPECT_LE(fraction, 1.0);
                           if (++calls == 2) {
                               nested = Session().Scan(TestDeviceRequest(50, ScanMode::Gray));
                               devicesDuringScan = Session().FindDevices(~0u);
                           }
                           return calls < 5;
                       });
    EXPECT_EQ(outcome.code, ScanStatusCode::Cancelled) << Describe(outcome);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(nested.code, ScanStatusCode::DeviceBusy) << Describe(nested);
    EXPECT_FALSE(devicesDuringScan.empty());
    const ScanOutcome next = Session().Scan(TestDeviceRequest(50, ScanMode::Gray));
    EXPECT_EQ(next.code, ScanStatusCode::Success) << Describe(next);
}

struct BadRequestCase {
    const char* name;
    ScanRequest request;
    ScanStatusCode code;
};

class BadRequest : public ::testing::TestWithParam<BadRequestCase> {};

TEST_P(BadRequest, IsRefusedWithItsCode) {
    const ScanOutcome outcome = Session().Scan(GetParam().request);
    EXPECT_EQ(outcome.code, GetParam().code) << Describe(outcome);
    EXPECT_FALSE(outcome.message.empty());
}

ScanRequest Named(std::string device) {
    ScanRequest request;
    request.deviceName = std::move(device);
    return request;
}

ScanRequest WithOption(std::string name, std::string value) {
    return TestDeviceRequest(100, ScanMode::Color, {{std::move(name), std::move(value)}});
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BadRequest,
    ::testing::Values(
        BadRequestCase{"UnknownDevice", Named("test:7"), ScanStatusCode::DeviceNotFound},
        BadRequestCase{"NoDevice", Named(""), ScanStatusCode::InvalidArgument},
        BadRequestCase{"ZeroResolution", TestDeviceRequest(0, ScanMode::Color), ScanStatusCode::InvalidArgument},
        BadRequestCase{"UnknownOption", WithOption("no-such-option", "1"), ScanStatusCode::Unsupported},
        BadRequestCase{"BadBoolean", WithOption("three-pass", "perhaps"), ScanStatusCode::InvalidArgument},
        BadRequestCase{"BadNumber", WithOption("ppl-loss", "7x"), ScanStatusCode::InvalidArgument},
        BadRequestCase{"StringTooLong", WithOption("test-picture", std::string(300, 'x')),
                       ScanStatusCode::InvalidArgument},
        // Hidden without TESCARO_SCANNER_IMAGE, and it never reads its default file.
        BadRequestCase{"ImageServerWithoutImage", Named("pnm:0"), ScanStatusCode::NoDocuments}),
    [](const ::testing::TestParamInfo<BadRequestCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tescaro::scan
