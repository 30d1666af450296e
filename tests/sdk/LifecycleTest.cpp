// The service's life: nothing works before Initialize, the engine is gone
// after Shutdown, and Initialize brings it back.

#include "tests/sdk/ServiceTesting.h"
#include "tests/sdk/TestImages.h"

#include <functional>
#include <vector>

namespace tescaro::testing {
namespace {

constexpr HRESULT kIllegalMethodCall = MakeStatus(0x8000000E);

using LifecycleTest = ServiceTest;

TEST_F(LifecycleTest, GettersFailBeforeInitialize) {
    char marker = 0;
    IUnknown* slot = nullptr;
    struct Case {
        const char* getter;
        std::function<HRESULT()> call;
    };
    const std::vector<Case> cases = {
        {"ScannerService", [&] { return service_->get_ScannerService(reinterpret_cast<IComScannerService**>(&slot)); }},
        {"ImageLoader", [&] { return service_->get_ImageLoader(reinterpret_cast<IComImageLoader**>(&slot)); }},
        {"Recognizer", [&] { return service_->get_Recognizer(reinterpret_cast<IComRecognizer**>(&slot)); }},
        {"SettingsFactory",
         [&] { return service_->get_SettingsFactory(reinterpret_cast<IComSettingsFactory**>(&slot)); }},
        {"PresetCatalog", [&] { return service_->get_PresetCatalog(reinterpret_cast<IComPresetCatalog**>(&slot)); }},
        {"JsonSerializer", [&] { return service_->get_JsonSerializer(reinterpret_cast<IComJsonSerializer**>(&slot)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.getter);
        slot = reinterpret_cast<IUnknown*>(&marker);  // must come back emptied
        std::string description;
        EXPECT_TRUE(FailsWithDescription(c.call(), kIllegalMethodCall, &description));
        EXPECT_NE(description.find("Initialize"), std::string::npos) << description;
        EXPECT_EQ(slot, nullptr);
    }
}

TEST_F(LifecycleTest, HeldSubServicesRefuseEngineWorkAfterShutdown) {
    InitializeService();
    TemporaryFolder folder;
    const auto page = WritePageWithoutZone(folder.Path() / "page.png");
    const auto loader = Loader();
    const auto recognizer = Recognizer();
    const auto scanners = Scanners();
    const auto settings = Settings();
    const auto image = Load(page.string());
    ASSERT_TRUE(image);

    ASSERT_TRUE(HasStatus(service_->Shutdown(), S_OK));

    ComPtr<IComRecognitionResult> result;
    std::string description;
    EXPECT_TRUE(FailsWithDescription(recognizer->Recognize(image.get(), settings.get(), result.put()),
                                     kIllegalMethodCall, &description));
    EXPECT_NE(description.find("Initialize"), std::string::npos) << description;
    ComPtr<IComImage> again;
    const Bstr path(u"page.png");
    EXPECT_TRUE(FailsWithDescription(loader->LoadFromFile(path.get(), again.put()), kIllegalMethodCall));
    ComPtr<IComScannerCollection> found;
    EXPECT_TRUE(FailsWithDescription(scanners->FindScanners(settings.get(), -1, found.put()), kIllegalMethodCall));
    ComPtr<IComImageLoader> newLoader;
    EXPECT_TRUE(FailsWithDescription(service_->get_ImageLoader(newLoader.put()), kIllegalMethodCall));

    // Initialize again: the same held recognizer works once more.
    InitializeService();
    EXPECT_TRUE(HasStatus(recognizer->Recognize(image.get(), settings.get(), result.put()), S_OK));
    EXPECT_TRUE(result);
}

TEST_F(LifecycleTest, RepeatedInitializeAndShutdownAreHarmless) {
    EXPECT_TRUE(HasStatus(service_->Shutdown(), S_OK));
    InitializeService();
    const auto first = Recognizer();
    InitializeService();
    EXPECT_EQ(Recognizer().get(), first.get()) << "Initialize twice must keep the sub-services";
    EXPECT_TRUE(HasStatus(service_->Shutdown(), S_OK));
    EXPECT_TRUE(HasStatus(service_->Shutdown(), S_OK));
}

}  // namespace
}  // namespace tescaro::testing
