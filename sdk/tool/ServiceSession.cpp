#include "sdk/tool/ServiceSession.h"

#include "platform/com/Activation.h"
#include "platform/com/Exceptions.h"
#include "platform/com/Utf.h"
#include "contract/ServiceExtensions.h"

namespace tescaro::tool {

namespace {

// A member that returned success with an empty slot is a fault of the service.
template <class T>
void RequireObject(const ComPtr<T>& object, const char* what) {
    if (!object) throw Exception(std::string("Сервис не вернул объект: ") + what);
}

}  // namespace

ServiceSession::ServiceSession(JsonChoice choice) {
    OleCheck(CoCreateInstance(CLASS_ComTescaroService, nullptr, CLSCTX_INPROC_SERVER, IidOf<IComTescaroService>(),
                              service_.put_void()));
    RequireObject(service_, "IComTescaroService");
    SafeCallCheck(service_->Initialize());

    SafeCallCheck(service_->get_ImageLoader(loader_.put()));
    RequireObject(loader_, "ImageLoader");
    SafeCallCheck(service_->get_Recognizer(recognizer_.put()));
    RequireObject(recognizer_, "Recognizer");

    ComPtr<IComPresetCatalog> catalog;
    SafeCallCheck(service_->get_PresetCatalog(catalog.put()));
    RequireObject(catalog, "PresetCatalog");
    ComPtr<IComPresetGroup> group;
    SafeCallCheck(catalog->get_Group(group.put()));
    RequireObject(group, "Group");
    ComPtr<IComPreset> preset;
    SafeCallCheck(group->get_Preset(preset.put()));
    RequireObject(preset, "Preset");
    ComPtr<IComSettingsFactory> factory;
    SafeCallCheck(service_->get_SettingsFactory(factory.put()));
    RequireObject(factory, "SettingsFactory");
    SafeCallCheck(factory->CreateRecognitionSettings(preset.get(), settings_.put()));
    RequireObject(settings_, "CreateRecognitionSettings");

    SafeCallCheck(service_->get_JsonSerializer(serializer_.put()));
    RequireObject(serializer_, "JsonSerializer");
    ComPtr<IComJsonFormats> formats;
    SafeCallCheck(serializer_->get_Formats(formats.put()));
    RequireObject(formats, "Formats");
    if (choice.compact) {
        ComPtr<IComJsonFormatsFirst> first;
        OleCheck(formats.As(first));
        SafeCallCheck(first->get_First(format_.put()));
    } else {
        SafeCallCheck(formats->get_Second(format_.put()));
    }
    RequireObject(format_, "Formats");
    ComPtr<IComJsonOptions> options;
    SafeCallCheck(serializer_->get_Options(options.put()));
    RequireObject(options, "Options");
    SafeCallCheck(options->get_Second(option_.put()));
    RequireObject(option_, "Options.Second");
}

ServiceSession::~ServiceSession() {
    if (service_) static_cast<void>(service_->Shutdown());
}

std::string ServiceSession::RecognizeFile(const std::string& utf8Path) const {
    const Bstr path(Utf8ToUtf16(utf8Path));
    ComPtr<IComImage> image;
    SafeCallCheck(loader_->LoadFromFile(path.get(), image.put()));
    RequireObject(image, "LoadFromFile");
    ComPtr<IComRecognitionResult> result;
    SafeCallCheck(recognizer_->Recognize(image.get(), settings_.get(), result.put()));
    RequireObject(result, "Recognize");
    ComPtr<IComFullData> fullData;
    SafeCallCheck(result->get_FullData(fullData.put()));
    RequireObject(fullData, "FullData");
    Bstr json;
    SafeCallCheck(serializer_->Serialize(fullData.get(), format_.get(), option_.get(), json.put()));
    return Utf16ToUtf8(json.View());
}

}  // namespace tescaro::tool
