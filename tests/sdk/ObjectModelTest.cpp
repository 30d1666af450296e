// The object model's contract, on the real library through activation: the
// QueryInterface shape, out slots emptied, null slots refused, placeholders
// answering "not implemented", foreign objects refused, and every object and
// string given back in the end.

#include "platform/com/ComObject.h"
#include "tests/sdk/ServiceTesting.h"
#include "tests/sdk/TestImages.h"

#include <functional>
#include <string>
#include <vector>

namespace tescaro::testing {
namespace {

// A non-null value for an out slot, so that a test sees whether the callee
// emptied it; never dereferenced.
template <class T>
T* Garbage() {
    static char storage;
    return reinterpret_cast<T*>(&storage);
}

class ObjectModelTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        InitializeService();
        page_ = WritePageWithoutZone(folder_.Path() / "page.png").string();
    }

    TemporaryFolder folder_;
    std::string page_;
};

// Stands for an object some other component made: it answers only its own interfaces.
class ForeignImage final : public ComObject<IComImage> {};
class ForeignPreset final : public ComObject<IComPreset> {};
class ForeignFullData final : public ComObject<IComFullData> {};
class ForeignScanMode final : public ComObject<IComScanMode> {};

TEST_F(ObjectModelTest, QueryInterfaceHasTheHouseShape) {
    ComPtr<IUnknown> unknown, again;
    ComPtr<IDispatch> dispatch;
    EXPECT_TRUE(HasStatus(service_->QueryInterface(IidOf<IUnknown>(), unknown.put_void()), S_OK));
    EXPECT_TRUE(HasStatus(service_->QueryInterface(IidOf<IDispatch>(), dispatch.put_void()), S_OK));
    EXPECT_TRUE(HasStatus(dispatch->QueryInterface(IidOf<IUnknown>(), again.put_void()), S_OK));
    EXPECT_EQ(unknown.get(), again.get()) << "IUnknown must give one identity";

    void* slot = Garbage<void>();
    EXPECT_TRUE(HasStatus(service_->QueryInterface(IidOf<IComImage>(), &slot), E_NOINTERFACE));
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(HasStatus(service_->QueryInterface(IidOf<IUnknown>(), nullptr), E_POINTER));

    // Late binding is not offered.
    std::uint32_t count = 7;
    EXPECT_TRUE(HasStatus(service_->GetTypeInfoCount(&count), E_NOTIMPL));
}

TEST_F(ObjectModelTest, NullOutSlotIsRefusedWithADescription) {
    const auto loader = Loader();
    const auto recognizer = Recognizer();
    const auto serializer = Serializer();
    const auto scanners = Scanners();
    const auto settings = Settings();
    const auto image = Load(page_);
    ComPtr<IComRecognitionResult> result;
    ASSERT_TRUE(HasStatus(recognizer->Recognize(image.get(), settings.get(), result.put()), S_OK));
    ComPtr<IComRecognitionDiagnostics> diagnostics;
    ASSERT_TRUE(HasStatus(result->get_Diagnostics(diagnostics.put()), S_OK));
    ComPtr<IComImageKinds> kinds;
    ComPtr<IComImageKind> kind;
    ComPtr<IComScanSettings> scanSettings;
    ASSERT_TRUE(HasStatus(scanners->get_ImageKinds(kinds.put()), S_OK));
    ASSERT_TRUE(HasStatus(kinds->get_First(kind.put()), S_OK));
    ASSERT_TRUE(HasStatus(scanners->CreateScanSettings(settings.get(), scanSettings.put()), S_OK));
    const Bstr path(u"page.png");

    struct Case {
        const char* member;
        std::function<HRESULT()> call;
    };
    const std::vector<Case> cases = {
        {"IComTescaroService.ImageLoader", [&] { return service_->get_ImageLoader(nullptr); }},
        {"IComTescaroService.JsonSerializer", [&] { return service_->get_JsonSerializer(nullptr); }},
        {"IComImageLoader.LoadFromFile", [&] { return loader->LoadFromFile(path.get(), nullptr); }},
        {"IComRecognizer.Recognize", [&] { return recognizer->Recognize(image.get(), settings.get(), nullptr); }},
        {"IComRecognitionResult.FullData", [&] { return result->get_FullData(nullptr); }},
        {"IComRecognitionDiagnostics.ElapsedTime", [&] { return diagnostics->get_ElapsedTime(nullptr); }},
        {"IComRecognitionDiagnostics.Message", [&] { return diagnostics->get_Message(nullptr); }},
        {"IComJsonSerializer.Serialize", [&] { return serializer->Serialize(nullptr, nullptr, nullptr, nullptr); }},
        {"IComScannerService.FindScanners", [&] { return scanners->FindScanners(settings.get(), -1, nullptr); }},
        {"IComScanSettings.AddImageKind", [&] { return scanSettings->AddImageKind(kind.get(), nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_TRUE(FailsWithDescription(c.call(), E_POINTER));
    }
}

TEST_F(ObjectModelTest, FailingMemberEmptiesItsOutSlot) {
    const auto recognizer = Recognizer();
    const auto settings = Settings();
    const Bstr missing(u"/nonexistent/page.png");

    IComImage* image = Garbage<IComImage>();
    EXPECT_TRUE(FailsWithDescription(Loader()->LoadFromFile(missing.get(), &image), MakeStatus(0x80070002)));
    EXPECT_EQ(image, nullptr);

    IComRecognitionResult* result = Garbage<IComRecognitionResult>();
    EXPECT_TRUE(FailsWithDescription(recognizer->Recognize(nullptr, settings.get(), &result), E_POINTER));
    EXPECT_EQ(result, nullptr);

    const auto loaded = Load(page_);
    ComPtr<IComRecognitionResult> recognized;
    ASSERT_TRUE(HasStatus(recognizer->Recognize(loaded.get(), settings.get(), recognized.put()), S_OK));
    ComPtr<IComRecognitionDiagnostics> diagnostics;
    ComPtr<IComRecognitionWarningCollection> warnings;
    ASSERT_TRUE(HasStatus(recognized->get_Diagnostics(diagnostics.put()), S_OK));
    ASSERT_TRUE(HasStatus(diagnostics->get_Warnings(warnings.put()), S_OK));
    std::int32_t count = -1;
    ASSERT_TRUE(HasStatus(warnings->get_Count(&count), S_OK));
    for (const std::int32_t index : {-1, count, count + 1}) {
        SCOPED_TRACE(index);
        IComRecognitionWarning* warning = Garbage<IComRecognitionWarning>();
        EXPECT_TRUE(FailsWithDescription(warnings->get_Item(index, &warning), E_INVALIDARG));
        EXPECT_EQ(warning, nullptr);
    }
}

TEST_F(ObjectModelTest, PlaceholderMembersAnswerNotImplemented) {
    const auto result = RecognizeFile(page_);
    ASSERT_TRUE(result);
    ComPtr<IComPresetCatalog> catalog;
    ASSERT_TRUE(HasStatus(service_->get_PresetCatalog(catalog.put()), S_OK));
    ComPtr<IComJsonFormats> formats;
    ASSERT_TRUE(HasStatus(Serializer()->get_Formats(formats.put()), S_OK));
    const auto scanners = Scanners();

    struct Case {
        const char* member;
        std::function<HRESULT()> call;
    };
    const std::vector<Case> cases = {
        {"IComTescaroService slot 8", [&] { return service_->Reserved8(); }},
        {"IComTescaroService slot 22", [&] { return service_->Reserved22(); }},
        {"IComRecognitionResult slot 7", [&] { return result->Reserved7(); }},
        {"IComPresetCatalog slot 7", [&] { return catalog->Reserved7(); }},
        {"IComJsonFormats slot 7", [&] { return formats->Reserved7(); }},
        {"IComScannerService slot 13", [&] { return scanners->Reserved13(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_TRUE(FailsWithDescription(c.call(), E_NOTIMPL));
    }
}

TEST_F(ObjectModelTest, ForeignArgumentsAreRefused) {
    const auto settings = Settings();
    const auto image = Load(page_);
    const auto result = RecognizeFile(page_);
    ASSERT_TRUE(result);
    const auto serializer = Serializer();
    const SerializeArguments arguments = ArgumentsFor(result.get());
    ASSERT_TRUE(arguments.format && arguments.option && arguments.fullData);
    const ComPtr<IComJsonFormat>& format = arguments.format;
    const ComPtr<IComJsonOption>& option = arguments.option;
    const ComPtr<IComFullData>& fullData = arguments.fullData;
    ComPtr<IComSettingsFactory> factory;
    ASSERT_TRUE(HasStatus(service_->get_SettingsFactory(factory.put()), S_OK));
    ComPtr<IComScanSettings> scanSettings;
    ASSERT_TRUE(HasStatus(Scanners()->CreateScanSettings(settings.get(), scanSettings.put()), S_OK));

    const auto foreignImage = MakeComObject<ForeignImage>();
    const auto foreignPreset = MakeComObject<ForeignPreset>();
    const auto foreignData = MakeComObject<ForeignFullData>();
    const auto foreignMode = MakeComObject<ForeignScanMode>();
    ComPtr<IComRecognitionResult> recognized;
    ComPtr<IComRecognitionSettings> made;
    Bstr json;

    struct Case {
        const char* call;
        std::function<HRESULT()> run;
        HRESULT expected;
    };
    const std::vector<Case> cases = {
        {"Recognize(foreign image)",
         [&] { return Recognizer()->Recognize(foreignImage.get(), settings.get(), recognized.put()); }, E_INVALIDARG},
        {"Recognize(null image)", [&] { return Recognizer()->Recognize(nullptr, settings.get(), recognized.put()); },
         E_POINTER},
        {"Recognize(null settings)", [&] { return Recognizer()->Recognize(image.get(), nullptr, recognized.put()); },
         E_POINTER},
        {"CreateRecognitionSettings(foreign preset)",
         [&] { return factory->CreateRecognitionSettings(foreignPreset.get(), made.put()); }, E_INVALIDARG},
        {"Serialize(foreign full data)",
         [&] { return serializer->Serialize(foreignData.get(), format.get(), option.get(), json.put()); },
         E_INVALIDARG},
        {"Serialize(null format)",
         [&] { return serializer->Serialize(fullData.get(), nullptr, option.get(), json.put()); }, E_POINTER},
        {"put_ScanMode(foreign mode)", [&] { return scanSettings->put_ScanMode(foreignMode.get()); }, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_TRUE(FailsWithDescription(c.run(), c.expected));
    }
    EXPECT_FALSE(recognized);
    EXPECT_FALSE(made);
    EXPECT_EQ(json.get(), nullptr);
}

TEST_F(ObjectModelTest, EveryObjectAndStringIsGivenBack) {
    {
        const auto result = RecognizeFile(page_);
        ASSERT_TRUE(result);
        EXPECT_FALSE(Json(result.get()).empty());
        ComPtr<IComRecognitionDiagnostics> diagnostics;
        ComPtr<IComRecognitionStatus> status;
        ASSERT_TRUE(HasStatus(result->get_Diagnostics(diagnostics.put()), S_OK));
        ASSERT_TRUE(HasStatus(diagnostics->get_Status(status.put()), S_OK));
        Bstr name;
        ASSERT_TRUE(HasStatus(status->get_Name(name.put()), S_OK));
        // A getter's object comes with exactly the caller's one reference.
        EXPECT_EQ(status->AddRef(), 2u);
        EXPECT_EQ(status->Release(), 1u);
        EXPECT_TRUE(HasStatus(ServiceCanUnloadNow(), S_FALSE));
    }
    EXPECT_TRUE(HasStatus(service_->Shutdown(), S_OK));
    service_ = nullptr;
    EXPECT_TRUE(HasStatus(ServiceCanUnloadNow(), S_OK)) << "an object of the service is still alive";
    EXPECT_EQ(SysLiveStringCount(), stringsAtStart_);
}

}  // namespace
}  // namespace tescaro::testing
