// The fake service does what its script says: the client's tests lean on it.

#include "tests/support/FakeServiceTest.h"

#include "platform/com/Exceptions.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

class Fake : public FakeServiceTest {
protected:
    ComPtr<IComRecognitionDiagnostics> Diagnostics() {
        ComPtr<IComRecognizer> recognizer;
        ComPtr<IComRecognitionResult> result;
        ComPtr<IComRecognitionDiagnostics> diagnostics;
        EXPECT_EQ(root->get_Recognizer(recognizer.put()), S_OK);
        EXPECT_EQ(recognizer->Recognize(nullptr, nullptr, result.put()), S_OK);
        EXPECT_EQ(result->get_Diagnostics(diagnostics.put()), S_OK);
        return diagnostics;
    }

    ComPtr<IComTescaroService> root = fake.MakeRoot();
};

TEST_F(Fake, FailsTheNthCallWithTheDescriptionAsErrorInfo) {
    fake.Script().Fail("TescaroService.Initialize", E_ACCESSDENIED, u"Нет лицензии", 2);
    EXPECT_EQ(root->Initialize(), S_OK);
    EXPECT_EQ(root->Initialize(), E_ACCESSDENIED);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr description;
    info->GetDescription(description.put());
    EXPECT_EQ(description.View(), u"Нет лицензии");
    EXPECT_EQ(root->Initialize(), S_OK);
    EXPECT_EQ(fake.Log().Count("TescaroService.Initialize"), 3) << "failing calls are logged too";
}

TEST_F(Fake, ReturnsANullObjectWhenScripted) {
    fake.Script().ReturnNull("TescaroService.PresetCatalog");
    ComPtr<IComPresetCatalog> catalog;
    EXPECT_EQ(root->get_PresetCatalog(catalog.put()), S_OK);
    EXPECT_FALSE(catalog);
}

TEST_F(Fake, HandsOutNullAndEmptyStringsAndExtremeNumbers) {
    fake.Script().statusName = std::nullopt;
    fake.Script().diagnosticsMessage = u"";
    fake.Script().elapsedTime = std::numeric_limits<std::int64_t>::min();
    fake.Script().allocatedMemory = std::numeric_limits<std::int64_t>::max();
    const auto diagnostics = Diagnostics();
    ComPtr<IComRecognitionStatus> status;
    Bstr name, message;
    std::int64_t elapsed = 0, memory = 0;
    ASSERT_EQ(diagnostics->get_Status(status.put()), S_OK);
    EXPECT_EQ(status->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.get(), nullptr);
    EXPECT_EQ(diagnostics->get_Message(message.put()), S_OK);
    ASSERT_NE(message.get(), nullptr);
    EXPECT_EQ(SysStringLen(message.get()), 0u);
    diagnostics->get_ElapsedTime(&elapsed);
    diagnostics->get_AllocatedMemory(&memory);
    EXPECT_EQ(elapsed, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(memory, std::numeric_limits<std::int64_t>::max());
}

TEST_F(Fake, WarningCountsFollowTheSequenceAndItemsAreFetchedAnew) {
    fake.Script().warnings = {{u"W1", u"first"}, {u"W2", u"second"}};
    fake.Script().warningCounts = {2, 0};
    const auto diagnostics = Diagnostics();
    std::int32_t counts[3]{};
    for (auto& count : counts) {
        ComPtr<IComRecognitionWarningCollection> warnings;
        ASSERT_EQ(diagnostics->get_Warnings(warnings.put()), S_OK);
        warnings->get_Count(&count);
    }
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 0);
    EXPECT_EQ(counts[2], 0) << "the last answer repeats";
    EXPECT_EQ(fake.Log().Matching("RecognitionDiagnostics.Warnings").size(), 3u);
}

TEST_F(Fake, LogsArgumentsWithTheirIdentity) {
    ComPtr<IComSettingsFactory> factory;
    ComPtr<IComScannerService> scanners;
    ComPtr<IComRecognitionSettings> settings;
    ComPtr<IComScannerCollection> found;
    ComPtr<IComImageLoader> loader;
    ComPtr<IComImage> image;
    root->get_SettingsFactory(factory.put());
    root->get_ScannerService(scanners.put());
    root->get_ImageLoader(loader.put());
    factory->CreateRecognitionSettings(nullptr, settings.put());
    scanners->FindScanners(settings.get(), 0, found.put());
    const Bstr path(u"Паспорт.jpg");
    loader->LoadFromFile(path.get(), image.put());
    loader->LoadFromFile(nullptr, image.put());
    EXPECT_EQ(fake.Log().Since(3),
              (CallList{"SettingsFactory.CreateRecognitionSettings(null)",
                        "ScannerService.FindScanners(RecognitionSettings#1, 0)",
                        "ImageLoader.LoadFromFile(\"Паспорт.jpg\")", "ImageLoader.LoadFromFile(null)"}));
}

TEST_F(Fake, ItemsOutsideTheCountAreInvalid) {
    fake.Script().scannerCount = -1;
    ComPtr<IComScannerService> scanners;
    ComPtr<IComScannerCollection> found;
    ComPtr<IComScanner> scanner;
    std::int32_t count = 0;
    root->get_ScannerService(scanners.put());
    scanners->FindScanners(nullptr, 0, found.put());
    found->get_Count(&count);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(found->get_Item(0, scanner.put()), E_INVALIDARG);
    EXPECT_FALSE(scanner);
    SetErrorInfo(0, nullptr);
}

TEST_F(Fake, ReservedSlotsAnswerNotImplemented) {
    EXPECT_EQ(root->Reserved8(), E_NOTIMPL);
    EXPECT_EQ(fake.Log().Entries(), (CallList{"TescaroService.Reserved8"}));
}

}  // namespace
