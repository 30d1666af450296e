#include "tests/sdk/ServiceTesting.h"

#include "platform/com/Activation.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Utf.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tescaro::testing {

std::string Hex(HRESULT status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

::testing::AssertionResult HasStatus(HRESULT actual, HRESULT expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << Hex(actual) << ", expected " << Hex(expected);
}

std::string TakeDescription() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    Bstr description;
    if (FAILED(info->GetDescription(description.put()))) return {};
    return Utf16ToUtf8(description.View());
}

bool IsRussian(const std::string& utf8) {
    // Cyrillic letters U+0400-U+04FF start with the bytes D0-D3 in UTF-8.
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xD0 && byte <= 0xD3) return true;
    }
    return false;
}

::testing::AssertionResult FailsWithDescription(HRESULT actual, HRESULT expected, std::string* description) {
    const std::string text = TakeDescription();
    if (description != nullptr) *description = text;
    if (actual != expected)
        return ::testing::AssertionFailure()
               << "status " << Hex(actual) << ", expected " << Hex(expected) << " (description \"" << text << "\")";
    if (!IsRussian(text))
        return ::testing::AssertionFailure()
               << "status " << Hex(actual) << " with description \"" << text << "\", expected a Russian description";
    return ::testing::AssertionSuccess();
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string Text(BSTR text) { return Utf16ToUtf8(BstrView(text)); }

HRESULT ServiceCanUnloadNow() {
    // RTLD_NOLOAD: the library the runtime already loaded, never a second copy.
    void* library = dlopen(TESCARO_SERVICE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) throw std::runtime_error("the service's library is not loaded");
    auto* entry = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
    const HRESULT status = entry == nullptr ? E_FAIL : entry();
    dlclose(library);  // drops only the reference this call took
    return status;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tescaro-sdk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryFolder::Write(const std::string& name, const std::string& bytes) const {
    const auto path = path_ / name;
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
    return path;
}

void ServiceTest::SetUp() {
    ASSERT_TRUE(HasStatus(CoInitialize(), S_OK));
    stringsAtStart_ = SysLiveStringCount();
    ASSERT_TRUE(HasStatus(CoCreateInstance(CLASS_ComTescaroService, nullptr, CLSCTX_INPROC_SERVER,
                                           IidOf<IComTescaroService>(), service_.put_void()),
                          S_OK));
    ASSERT_TRUE(service_);
}

void ServiceTest::TearDown() {
    if (service_) {
        EXPECT_TRUE(HasStatus(service_->Shutdown(), S_OK));
    }
    service_ = nullptr;
    TakeDescription();
    EXPECT_EQ(SysLiveStringCount(), stringsAtStart_) << "strings handed out and not freed";
    CoUninitialize();
}

void ServiceTest::InitializeService() { ASSERT_TRUE(HasStatus(service_->Initialize(), S_OK)) << TakeDescription(); }

ComPtr<IComImageLoader> ServiceTest::Loader() {
    ComPtr<IComImageLoader> loader;
    EXPECT_TRUE(HasStatus(service_->get_ImageLoader(loader.put()), S_OK)) << TakeDescription();
    return loader;
}

ComPtr<IComRecognizer> ServiceTest::Recognizer() {
    ComPtr<IComRecognizer> recognizer;
    EXPECT_TRUE(HasStatus(service_->get_Recognizer(recognizer.put()), S_OK)) << TakeDescription();
    return recognizer;
}

ComPtr<IComJsonSerializer> ServiceTest::Serializer() {
    ComPtr<IComJsonSerializer> serializer;
    EXPECT_TRUE(HasStatus(service_->get_JsonSerializer(serializer.put()), S_OK)) << TakeDescription();
    return serializer;
}

ComPtr<IComScannerService> ServiceTest::Scanners() {
    ComPtr<IComScannerService> scanners;
    EXPECT_TRUE(HasStatus(service_->get_ScannerService(scanners.put()), S_OK)) << TakeDescription();
    return scanners;
}

ComPtr<IComRecognitionSettings> ServiceTest::Settings() {
    ComPtr<IComPresetCatalog> catalog;
    ComPtr<IComPresetGroup> group;
    ComPtr<IComPreset> preset;
    ComPtr<IComSettingsFactory> factory;
    ComPtr<IComRecognitionSettings> settings;
    EXPECT_TRUE(HasStatus(service_->get_PresetCatalog(catalog.put()), S_OK));
    EXPECT_TRUE(HasStatus(catalog->get_Group(group.put()), S_OK));
    EXPECT_TRUE(HasStatus(group->get_Preset(preset.put()), S_OK));
    EXPECT_TRUE(HasStatus(service_->get_SettingsFactory(factory.put()), S_OK));
    EXPECT_TRUE(HasStatus(factory->CreateRecognitionSettings(preset.get(), settings.put()), S_OK));
    return settings;
}

ComPtr<IComImage> ServiceTest::Load(const std::string& utf8Path, HRESULT* status) {
    const Bstr path(Utf8ToUtf16(utf8Path));
    ComPtr<IComImage> image;
    const HRESULT loaded = Loader()->LoadFromFile(path.get(), image.put());
    if (status != nullptr) {
        *status = loaded;
    } else {
        EXPECT_TRUE(HasStatus(loaded, S_OK)) << utf8Path << ": " << TakeDescription();
    }
    return image;
}

ComPtr<IComRecognitionResult> ServiceTest::RecognizeFile(const std::string& utf8Path) {
    const auto image = Load(utf8Path);
    ComPtr<IComRecognitionResult> result;
    if (!image) return result;
    EXPECT_TRUE(HasStatus(Recognizer()->Recognize(image.get(), Settings().get(), result.put()), S_OK))
        << TakeDescription();
    return result;
}

ServiceTest::SerializeArguments ServiceTest::ArgumentsFor(IComRecognitionResult* result, bool compact,
                                                          bool fieldsOnly) {
    const auto serializer = Serializer();
    SerializeArguments arguments;
    ComPtr<IComJsonFormats> formats;
    ComPtr<IComJsonOptions> options;
    EXPECT_TRUE(HasStatus(serializer->get_Formats(formats.put()), S_OK));
    EXPECT_TRUE(HasStatus(serializer->get_Options(options.put()), S_OK));
    if (compact) {
        ComPtr<IComJsonFormatsFirst> first;
        EXPECT_TRUE(HasStatus(formats.As(first), S_OK));
        EXPECT_TRUE(HasStatus(first->get_First(arguments.format.put()), S_OK));
    } else {
        EXPECT_TRUE(HasStatus(formats->get_Second(arguments.format.put()), S_OK));
    }
    if (fieldsOnly) {
        ComPtr<IComJsonOptionsFirst> first;
        EXPECT_TRUE(HasStatus(options.As(first), S_OK));
        EXPECT_TRUE(HasStatus(first->get_First(arguments.option.put()), S_OK));
    } else {
        EXPECT_TRUE(HasStatus(options->get_Second(arguments.option.put()), S_OK));
    }
    EXPECT_TRUE(HasStatus(result->get_FullData(arguments.fullData.put()), S_OK));
    return arguments;
}

std::string ServiceTest::Json(IComRecognitionResult* result, bool compact, bool fieldsOnly) {
    const SerializeArguments arguments = ArgumentsFor(result, compact, fieldsOnly);
    Bstr json;
    EXPECT_TRUE(HasStatus(
        Serializer()->Serialize(arguments.fullData.get(), arguments.format.get(), arguments.option.get(), json.put()),
        S_OK))
        << TakeDescription();
    return Text(json.get());
}

}  // namespace tescaro::testing
