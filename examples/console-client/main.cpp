// tescaro-console-client FILE: recognises the passport in an image file
// through the Tescaro object model and prints its fields and diagnostics.
//
// The steps of every client: enter an apartment, activate the service by its
// class id, Initialize it, make recognition settings from the catalogue's
// preset, load the image, recognise it, read the result; Shutdown at the end.
// Every member is called through SafeCallCheck, which turns a failing status
// into an EOleException carrying the service's own description (error info);
// every object is held by a ComPtr and every string by a Bstr, which release
// them however the function is left.

#include <tescaro/contract/ObjectModel.h>
#include <tescaro/platform/com/Activation.h>
#include <tescaro/platform/com/ComPtr.h>
#include <tescaro/platform/com/Exceptions.h>
#include <tescaro/platform/com/Utf.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

// A member that succeeded but gave no object: the service's fault, named.
template <class T>
T* Required(const ComPtr<T>& object, const char* what) {
    if (!object) throw Exception(std::string("the service gave no ") + what);
    return object.get();
}

std::string Text(const Bstr& text) { return Utf16ToUtf8(text.View()); }

int Recognize(const char* file) {
    ComPtr<IComTescaroService> service;
    OleCheck(CoCreateInstance(CLASS_ComTescaroService, nullptr, CLSCTX_INPROC_SERVER, IidOf<IComTescaroService>(),
                              service.put_void()));
    SafeCallCheck(Required(service, "service")->Initialize());

    ComPtr<IComPresetCatalog> catalog;
    SafeCallCheck(service->get_PresetCatalog(catalog.put()));
    ComPtr<IComPresetGroup> group;
    SafeCallCheck(Required(catalog, "preset catalogue")->get_Group(group.put()));
    ComPtr<IComPreset> preset;
    SafeCallCheck(Required(group, "preset group")->get_Preset(preset.put()));
    ComPtr<IComSettingsFactory> factory;
    SafeCallCheck(service->get_SettingsFactory(factory.put()));
    ComPtr<IComRecognitionSettings> settings;
    SafeCallCheck(Required(factory, "settings factory")->CreateRecognitionSettings(preset.get(), settings.put()));

    ComPtr<IComImageLoader> loader;
    SafeCallCheck(service->get_ImageLoader(loader.put()));
    ComPtr<IComImage> image;
    const Bstr path(Utf8ToUtf16(file));
    SafeCallCheck(Required(loader, "image loader")->LoadFromFile(path.get(), image.put()));
    ComPtr<IComRecognizer> recognizer;
    SafeCallCheck(service->get_Recognizer(recognizer.put()));
    ComPtr<IComRecognitionResult> result;
    SafeCallCheck(Required(recognizer, "recognizer")->Recognize(image.get(), settings.get(), result.put()));

    ComPtr<IComRecognizedData> data;
    SafeCallCheck(Required(result, "result")->get_Data(data.put()));
    ComPtr<IComRecognizedFieldCollection> fields;
    SafeCallCheck(Required(data, "data")->get_Fields(fields.put()));
    std::int32_t count = 0;
    SafeCallCheck(Required(fields, "fields")->get_Count(&count));
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IComRecognizedField> field;
        SafeCallCheck(fields->get_Item(i, field.put()));
        Bstr name, value;
        SafeCallCheck(Required(field, "field")->get_Name(name.put()));
        SafeCallCheck(field->get_Value(value.put()));
        std::printf("%s: %s\n", Text(name).c_str(), Text(value).c_str());
    }

    ComPtr<IComRecognitionDiagnostics> diagnostics;
    SafeCallCheck(result->get_Diagnostics(diagnostics.put()));
    ComPtr<IComRecognitionStatus> status;
    SafeCallCheck(Required(diagnostics, "diagnostics")->get_Status(status.put()));
    Bstr statusName, message;
    SafeCallCheck(Required(status, "status")->get_Name(statusName.put()));
    SafeCallCheck(diagnostics->get_Message(message.put()));
    std::printf("status: %s (%s)\n", Text(statusName).c_str(), Text(message).c_str());
    ComPtr<IComRecognitionWarningCollection> warnings;
    SafeCallCheck(diagnostics->get_Warnings(warnings.put()));
    std::int32_t warningCount = 0;
    SafeCallCheck(Required(warnings, "warnings")->get_Count(&warningCount));
    for (std::int32_t j = 0; j < warningCount; ++j) {
        ComPtr<IComRecognitionWarning> warning;
        SafeCallCheck(warnings->get_Item(j, warning.put()));
        ComPtr<IComWarningCode> code;
        SafeCallCheck(Required(warning, "warning")->get_Code(code.put()));
        Bstr codeName, warningMessage;
        SafeCallCheck(Required(code, "warning code")->get_Name(codeName.put()));
        SafeCallCheck(warning->get_Message(warningMessage.put()));
        std::printf("warning %s: %s\n", Text(codeName).c_str(), Text(warningMessage).c_str());
    }
    SafeCallCheck(service->Shutdown());
    return Text(statusName) == "Success" ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: tescaro-console-client FILE\n");
        return 2;
    }
    // One apartment for this thread; every thread that calls the service enters its own.
    if (FAILED(CoInitialize())) return 2;
    int status = 1;
    try {
        status = Recognize(argv[1]);
    } catch (const EOleException& error) {  // a member failed: the service's description, and its status
        std::fprintf(stderr, "tescaro-console-client: %s (status %08x)\n", error.what(),
                     static_cast<unsigned>(error.ErrorCode()));
    } catch (const std::exception& error) {  // activation failed, or no object came back
        std::fprintf(stderr, "tescaro-console-client: %s\n", error.what());
    }
    CoUninitialize();
    return status;
}
