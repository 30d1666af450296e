#include "sdk/tool/ServiceSession.h"

#include "contract/ServiceExtensions.h"
#include "platform/com/Activation.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Exceptions.h"
#include "platform/com/Utf.h"
#include "platform/text/FileName.h"

#include <exception>
#include <new>

namespace tescaro::tool {

namespace {

// A member that returned success with an empty slot is a fault of the service.
template <class T>
void RequireObject(const ComPtr<T>& object, const char* what) {
    if (!object) throw Exception(std::string("Сервис не вернул объект: ") + what);
}

// The status HRESULT_FROM_WIN32(ERROR_FILE_EXISTS).
constexpr HRESULT kFileExists = MakeStatus(0x80070050);

void Fail(Record& record, const std::exception& error, bool loading) {
    record.failed = true;
    record.error = error.what();
    const auto* status = dynamic_cast<const EOleSysError*>(&error);
    record.errorCode = ErrorCodeOf(status ? status->ErrorCode() : E_FAIL, loading);
}

// The name of a zone's picture in `folder` (see RecognizeFile).
std::string ZoneImageName(const std::string& folder, const std::string& stem, int page, std::size_t position,
                          int attempt) {
    std::string name = stem;
    if (attempt > 1) name.append("-").append(std::to_string(position));
    if (attempt > 2) name.append("-").append(std::to_string(attempt - 1));
    if (page > 0) name += ".p" + std::to_string(page);
    return folder + (folder.ends_with('/') ? "" : "/") + name + ".zone.png";
}

}  // namespace

ServiceSession::ServiceSession(SessionChoice choice) : choice_(std::move(choice)) {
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
    if (choice_.indented) {
        SafeCallCheck(formats->get_Second(format_.put()));
    } else {
        ComPtr<IComJsonFormatsFirst> first;
        OleCheck(formats.As(first));
        SafeCallCheck(first->get_First(format_.put()));
    }
    RequireObject(format_, "Formats");
    ComPtr<IComJsonOptions> options;
    SafeCallCheck(serializer_->get_Options(options.put()));
    RequireObject(options, "Options");
    ComPtr<IComJsonOptionsMachine> machine;
    OleCheck(options.As(machine));
    SafeCallCheck(machine->get_WithMachineValues(option_.put()));
    RequireObject(option_, "Options.WithMachineValues");
}

ServiceSession::~ServiceSession() {
    if (service_) static_cast<void>(service_->Shutdown());
}

void ServiceSession::Finish(IComRecognitionResult* result, Record& record, const std::string& zoneStem,
                            std::size_t position) const {
    ComPtr<IComFullData> fullData;
    SafeCallCheck(result->get_FullData(fullData.put()));
    RequireObject(fullData, "FullData");
    Bstr json;
    SafeCallCheck(serializer_->Serialize(fullData.get(), format_.get(), option_.get(), json.put()));
    (choice_.indented ? record.indentedResult : record.compactResult) = Utf16ToUtf8(json.View());

    ComPtr<IComRecognitionDiagnostics> diagnostics;
    SafeCallCheck(result->get_Diagnostics(diagnostics.put()));
    RequireObject(diagnostics, "Diagnostics");
    ComPtr<IComRecognitionStatus> status;
    SafeCallCheck(diagnostics->get_Status(status.put()));
    RequireObject(status, "Status");
    Bstr name;
    SafeCallCheck(status->get_Name(name.put()));
    record.zoneFound = name.View() != u"ZoneNotFound";

    if (choice_.zoneFolder.empty() || !record.zoneFound) return;
    ComPtr<IComRecognitionZoneImage> zone;
    if (FAILED(result->QueryInterface(IidOf<IComRecognitionZoneImage>(), zone.put_void())) || !zone) return;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string path = ZoneImageName(choice_.zoneFolder, zoneStem, record.page, position, attempt);
        const Bstr wide(text::FileNameToUtf16(path));
        const HRESULT saved = zone->SaveZoneImage(wide.get());
        if (saved == kFileExists) {
            ComPtr<IErrorInfo> taken;  // the attempt's error info, dropped
            static_cast<void>(GetErrorInfo(0, taken.put()));
            continue;
        }
        SafeCallCheck(saved);
        if (saved == S_OK) record.zoneImage = path;
        return;
    }
}

std::vector<Record> ServiceSession::RecognizeFile(const std::string& file, const std::string& zoneStem,
                                                  std::size_t position) const {
    std::vector<Record> records(1);
    records.front().file = file;
    bool loading = true;
    try {
        const Bstr path(text::FileNameToUtf16(file));
        ComPtr<IComImage> image;
        SafeCallCheck(loader_->LoadFromFile(path.get(), image.put()));
        RequireObject(image, "LoadFromFile");
        loading = false;
        ComPtr<IComImagePages> pages;
        std::int32_t count = 1, inFile = 1;
        if (choice_.pages && SUCCEEDED(image->QueryInterface(IidOf<IComImagePages>(), pages.put_void())) && pages) {
            SafeCallCheck(pages->get_PageCount(&count));
            SafeCallCheck(pages->get_PagesInFile(&inFile));
        }
        if (!pages || (count <= 1 && inFile <= 1)) {
            ComPtr<IComRecognitionResult> result;
            SafeCallCheck(recognizer_->Recognize(image.get(), settings_.get(), result.put()));
            RequireObject(result, "Recognize");
            Finish(result.get(), records.front(), zoneStem, position);
            return records;
        }
        records.clear();
        for (std::int32_t index = 0; index < count; ++index) {
            Record& record = records.emplace_back();
            record.file = file;
            record.page = index + 1;
            record.pages = inFile;
            try {
                ComPtr<IComImage> page;
                SafeCallCheck(pages->get_Page(index, page.put()));
                RequireObject(page, "Page");
                ComPtr<IComRecognitionResult> result;
                SafeCallCheck(recognizer_->Recognize(page.get(), settings_.get(), result.put()));
                RequireObject(result, "Recognize");
                Finish(result.get(), record, zoneStem, position);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& error) {
                Fail(record, error, false);
            }
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        records.resize(1);
        Fail(records.front(), error, loading);
    }
    return records;
}

Record ServiceSession::RecognizeZoneText(const std::string& name, const std::string& lines) const {
    Record record;
    record.file = name;
    try {
        ComPtr<IComZoneTextRecognizer> reader;
        OleCheck(recognizer_.As(reader));
        ComPtr<IComRecognitionResult> result;
        const Bstr text(Utf8ToUtf16(lines));
        SafeCallCheck(reader->RecognizeZoneText(text.get(), settings_.get(), result.put()));
        RequireObject(result, "RecognizeZoneText");
        Finish(result.get(), record, {}, 0);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        Fail(record, error, false);
    }
    return record;
}

}  // namespace tescaro::tool
