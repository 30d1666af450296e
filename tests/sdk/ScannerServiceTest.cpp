// The scanner half of the object model on SANE's virtual devices: finding
// scanners, the value sets the program compares, a scan whose image Recognize
// takes, and a failed scan as a result with a failure status.

#include "tests/support/ZonePageRenderer.h"
#include "tests/sdk/ServiceTesting.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

namespace tescaro::testing {
namespace {

constexpr const char* kServedUpper = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
constexpr const char* kServedLower = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

class ScannerServiceTest : public ServiceTest {
protected:
    // The page is drawn before any scan: drawing starts Qt, which loads its
    // platform plugin, and loading a library after SANE's reader threads have
    // run has been seen to hang under AddressSanitizer.
    static void SetUpTestSuite() { servedPage_ = RenderZonePage(kServedUpper, kServedLower, PageOptions{}); }
    static void TearDownTestSuite() { servedPage_.reset(); }

    void SetUp() override {
        unsetenv("TESCARO_SCANNER_IMAGE");
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        InitializeService();
        scanners_ = Scanners();
        settings_ = Settings();
        ASSERT_TRUE(HasStatus(scanners_->get_ImageKinds(kinds_.put()), S_OK));
    }
    void TearDown() override {
        unsetenv("TESCARO_SCANNER_IMAGE");
        ServiceTest::TearDown();
    }

    ComPtr<IComImageKind> FirstKind() {
        ComPtr<IComImageKind> kind;
        EXPECT_TRUE(HasStatus(kinds_->get_First(kind.put()), S_OK));
        return kind;
    }

    // Scans with the first scanner found, as the program does: 300 dpi, the
    // first scan mode, the first image kind.
    ComPtr<IComScanResult> ScanWithFirstScanner() {
        ComPtr<IComScannerCollection> found;
        EXPECT_TRUE(HasStatus(scanners_->FindScanners(settings_.get(), -1, found.put()), S_OK));
        std::int32_t count = 0;
        EXPECT_TRUE(HasStatus(found->get_Count(&count), S_OK));
        EXPECT_GE(count, 1) << "the virtual configuration offers SANE's test device";
        ComPtr<IComScanner> scanner;
        ComPtr<IComScanSettings> scanSettings;
        ComPtr<IComScanModes> modes;
        ComPtr<IComScanMode> mode;
        ComPtr<IComScanRequest> request;
        ComPtr<IComScanResult> result;
        if (!HasStatus(found->get_Item(0, scanner.put()), S_OK)) return result;
        EXPECT_TRUE(HasStatus(scanners_->CreateScanSettings(settings_.get(), scanSettings.put()), S_OK));
        EXPECT_TRUE(HasStatus(scanSettings->put_Resolution(300), S_OK));
        EXPECT_TRUE(HasStatus(scanners_->get_ScanModes(modes.put()), S_OK));
        EXPECT_TRUE(HasStatus(modes->get_First(mode.put()), S_OK));
        EXPECT_TRUE(HasStatus(scanSettings->put_ScanMode(mode.get()), S_OK));
        std::int32_t index = -1;
        EXPECT_TRUE(HasStatus(scanSettings->AddImageKind(FirstKind().get(), &index), S_OK));
        EXPECT_EQ(index, 0);
        EXPECT_TRUE(HasStatus(scanSettings->get_Request(request.put()), S_OK));
        EXPECT_TRUE(HasStatus(scanner->Scan(request.get(), result.put()), S_OK)) << TakeDescription();
        return result;
    }

    std::pair<std::string, std::string> StatusOf(IComScanResult* result) {
        ComPtr<IComScanStatus> status;
        ComPtr<IComScanStatusCode> code;
        Bstr name, message;
        EXPECT_TRUE(HasStatus(result->get_Status(FirstKind().get(), status.put()), S_OK));
        EXPECT_TRUE(HasStatus(status->get_Code(code.put()), S_OK));
        EXPECT_TRUE(HasStatus(code->get_Name(name.put()), S_OK));
        EXPECT_TRUE(HasStatus(status->get_Message(message.put()), S_OK));
        return {Text(name.get()), Text(message.get())};
    }

    std::string SuccessName() {
        ComPtr<IComScanStatusCodes> codes;
        ComPtr<IComScanStatusCode> success;
        Bstr name;
        EXPECT_TRUE(HasStatus(scanners_->get_ScanStatusCodes(codes.put()), S_OK));
        EXPECT_TRUE(HasStatus(codes->get_Success(success.put()), S_OK));
        EXPECT_TRUE(HasStatus(success->get_Name(name.put()), S_OK));
        return Text(name.get());
    }

    nlohmann::json RecognizeScan(IComScanResult* result) {
        ComPtr<IComImage> image;
        EXPECT_TRUE(HasStatus(result->get_Image(FirstKind().get(), image.put()), S_OK)) << TakeDescription();
        ComPtr<IComRecognitionResult> recognized;
        EXPECT_TRUE(HasStatus(Recognizer()->Recognize(image.get(), settings_.get(), recognized.put()), S_OK));
        return recognized ? nlohmann::json::parse(Json(recognized.get())) : nlohmann::json();
    }

    ComPtr<IComScannerService> scanners_;
    ComPtr<IComRecognitionSettings> settings_;
    ComPtr<IComImageKinds> kinds_;
    TemporaryFolder folder_;
    static inline PixPtr servedPage_;
};

TEST_F(ScannerServiceTest, SuccessCodeIsNamedSuccess) { EXPECT_EQ(SuccessName(), "Success"); }

TEST_F(ScannerServiceTest, TestDeviceScanGivesAnImageThatRecognizeTakes) {
    const auto result = ScanWithFirstScanner();
    ASSERT_TRUE(result);
    const auto [code, message] = StatusOf(result.get());
    EXPECT_EQ(code, SuccessName()) << message;
    EXPECT_TRUE(IsRussian(message)) << message;
    const auto json = RecognizeScan(result.get());
    EXPECT_EQ(json["status"]["name"], "ZoneNotFound");
    EXPECT_GT(json["image"]["width"].get<int>(), 0);
}

TEST_F(ScannerServiceTest, ServedPassportPageIsScannedAndRead) {
    const auto path = folder_.Path() / "served.png";
    ASSERT_EQ(pixWrite(path.c_str(), servedPage_.get(), IFF_PNG), 0);
    setenv("TESCARO_SCANNER_IMAGE", path.c_str(), 1);
    const auto result = ScanWithFirstScanner();
    ASSERT_TRUE(result);
    const auto [code, message] = StatusOf(result.get());
    ASSERT_EQ(code, "Success") << message;
    const auto json = RecognizeScan(result.get());
    EXPECT_EQ(json["status"]["name"], "Success");
    EXPECT_EQ(json["mrz"][1], kServedLower);
}

TEST_F(ScannerServiceTest, FailedScanIsAResultWithAFailureStatus) {
    // The image-serving device is offered first, and its image is no image.
    const auto path = folder_.Write("served.png", "not an image");
    setenv("TESCARO_SCANNER_IMAGE", path.c_str(), 1);
    const auto result = ScanWithFirstScanner();
    ASSERT_TRUE(result);
    const auto [code, message] = StatusOf(result.get());
    EXPECT_NE(code, "Success");
    EXPECT_TRUE(IsRussian(message)) << message;
    ComPtr<IComImage> image;
    EXPECT_TRUE(FailsWithDescription(result->get_Image(FirstKind().get(), image.put()), E_FAIL));
    EXPECT_FALSE(image);
}

TEST_F(ScannerServiceTest, SettingsRefuseWhatNoScanCanHonour) {
    ComPtr<IComScanSettings> scanSettings;
    ASSERT_TRUE(HasStatus(scanners_->CreateScanSettings(settings_.get(), scanSettings.put()), S_OK));
    for (const std::int32_t dpi : {0, -300, 1'000'000}) {
        SCOPED_TRACE(dpi);
        EXPECT_TRUE(FailsWithDescription(scanSettings->put_Resolution(dpi), E_INVALIDARG));
    }
    ComPtr<IComScannerCollection> found;
    EXPECT_TRUE(FailsWithDescription(scanners_->FindScanners(nullptr, -1, found.put()), E_POINTER));
    EXPECT_FALSE(found);
}

TEST_F(ScannerServiceTest, UtilityWithoutAWindowFailsWithADescription) {
    // This test program has no QApplication: the utility cannot show its dialog.
    ComPtr<IComScannerTool> tool;
    ComPtr<IComSettingsFactory> factory;
    ComPtr<IComToolSettingsSource> source;
    ComPtr<IComToolSettings> toolSettings;
    ASSERT_TRUE(HasStatus(scanners_->get_ScannerTool(tool.put()), S_OK));
    ASSERT_TRUE(HasStatus(service_->get_SettingsFactory(factory.put()), S_OK));
    ASSERT_TRUE(HasStatus(factory->get_ToolSettingsSource(source.put()), S_OK));
    ASSERT_TRUE(HasStatus(source->get_Settings(toolSettings.put()), S_OK));
    EXPECT_TRUE(FailsWithDescription(tool->Run(toolSettings.get()), E_FAIL));
    EXPECT_TRUE(FailsWithDescription(tool->Run(nullptr), E_POINTER));
}

}  // namespace
}  // namespace tescaro::testing
