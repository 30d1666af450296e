// The generated layout first: its setupUi names its parameter after the window.
#include "ui_Unit1.h"

#include "app/Unit1.h"
#include "platform/com/Exceptions.h"
#include "platform/forms/Application.h"
#include "platform/forms/TextFile.h"
#include "platform/locale/CodePage.h"
#include "platform/locale/Win1251Literal.h"

#include <algorithm>
#include <cstdint>
#include <string>

TForm1* Form1 = nullptr;

namespace {

// Every fixed value of the program is a constant here: it reads no settings.
constexpr LCID kRussianLocale = 1049;  // 0x419, whose code page is Windows-1251
constexpr const char* kExportFileName = "RecognizedData.json";
constexpr std::int32_t kEveryScannerKind = -1;
constexpr std::int32_t kFirstScanner = 0;
constexpr std::int32_t kScanResolution = 300;

// The report's 8-bit texts, in Windows-1251.
constexpr auto kRecognizedDataHeading = "*** Распознанные данные ***"_cp1251;
constexpr auto kDiagnosticsHeading = "*** Диагностические данные ***"_cp1251;
constexpr auto kTimeSpent = "Потрачено времени: "_cp1251;
constexpr auto kMemoryAllocated = "Выделено памяти: "_cp1251;
constexpr auto kWarningsHeading = "Предупреждения:"_cp1251;
constexpr auto kExportWritten =
    "Полные данные о распознавании в формате JSON находятся в файле: RecognizedData.json"_cp1251;

// Texts joined with the service's strings as wide text, then converted.
constexpr std::u16string_view kStatus = u"Статус: ";
constexpr std::u16string_view kMessage = u"Сообщение: ";
constexpr std::u16string_view kNameValueSeparator = u": ";
constexpr std::u16string_view kScanFailed = u"Сканирование не удалось. Код: ";
constexpr std::u16string_view kScanFailedMessage = u", сообщение: ";
// Wide, so that it reads right under any code page (it can reach the window
// before the first report has set Windows-1251).
constexpr std::u16string_view kNoScanners = u"Сканеры не найдены";

// A missing object fails its step like a failing call of the service would.
[[noreturn]] void MissingObject(const char* what) {
    throw EOleException(std::string("Объект отсутствует: ") + what, E_POINTER);
}

template <class Interface>
Interface* Need(const ComPtr<Interface>& object, const char* what) {
    if (!object) MissingObject(what);
    return object.get();
}

TComTescaroService& Service() {
    TComTescaroService* service = Unit1::Connection().Service;
    if (service == nullptr) MissingObject("компонент службы TComTescaroService");
    return *service;
}

std::u16string Joined(std::u16string_view first, std::u16string_view second, std::u16string_view third = {},
                      std::u16string_view fourth = {}) {
    std::u16string line;
    line.reserve(first.size() + second.size() + third.size() + fourth.size());
    line.append(first).append(second).append(third).append(fourth);
    return line;
}

AnsiString WithDecimal(std::string_view text, std::int64_t value) {
    return AnsiString(text) + std::to_string(value);
}

// Writes `text` converted with the thread's code page. The conversion goes in
// pieces through one reused buffer, so a long JSON text is never held twice
// in memory; a piece never ends inside a surrogate pair, so the bytes are
// those of converting the text in one piece.
void WriteConverted(TTextFile& file, std::u16string_view text) {
    constexpr std::size_t kPiece = 64 * 1024;
    const unsigned codePage = GetThreadCodePage();
    AnsiString bytes;
    while (!text.empty()) {
        std::size_t size = std::min(kPiece, text.size());
        if (size < text.size() && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
        bytes.clear();
        AppendWideToAnsi(text.substr(0, size), codePage, bytes);
        file.Write(bytes);
        text.remove_prefix(size);
    }
}

// The first steps of both recognition flows: the service's catalogue, its
// group's preset, and new recognition settings made from it by the stored
// factory. Everything but the settings is released on return.
void MakeRecognitionSettings(ComPtr<IComRecognitionSettings>& settings) {
    ComPtr<IComPresetCatalog> catalogue;
    Service().PresetCatalog(catalogue);
    ComPtr<IComPresetGroup> group;
    SafeCallCheck(Need(catalogue, "каталог предустановок (PresetCatalog)")->get_Group(group.put()));
    ComPtr<IComPreset> preset;
    SafeCallCheck(Need(group, "группа предустановок (Group)")->get_Preset(preset.put()));
    SafeCallCheck(Need(Unit1::Connection().SettingsFactory, "фабрика настроек (SettingsFactory)")
                      ->CreateRecognitionSettings(Need(preset, "предустановка (Preset)"), settings.put()));
}

// The image kind a scan step uses: the First of a newly fetched ImageKinds.
void FirstImageKind(IComScannerService* scanner, ComPtr<IComImageKind>& kind) {
    ComPtr<IComImageKinds> kinds;
    SafeCallCheck(scanner->get_ImageKinds(kinds.put()));
    SafeCallCheck(Need(kinds, "виды изображений (ImageKinds)")->get_First(kind.put()));
    Need(kind, "вид изображения (ImageKinds.First)");
}

// The code text of a scan status: its Code's Name.
void StatusCodeName(IComScanStatus* status, Bstr& name) {
    ComPtr<IComScanStatusCode> code;
    SafeCallCheck(status->get_Code(code.put()));
    SafeCallCheck(Need(code, "код состояния сканирования (Code)")->get_Name(name.put()));
}

}  // namespace

namespace Unit1 {

ServiceConnection& Connection() {
    static ServiceConnection connection;
    return connection;
}

void Finalize() noexcept {
    ServiceConnection& connection = Connection();
    connection.ScannerService.Reset();
    connection.SettingsFactory.Reset();
    connection.ImageLoader.Reset();
    connection.Recognizer.Reset();
    connection.Service = nullptr;
}

}  // namespace Unit1

TForm1::TForm1(TComponent* Owner) : TForm(Owner), ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    RecognizeFromFileButton = ui_->RecognizeFromFileButton;
    ResultMemo = ui_->ResultMemo;
    Label1 = ui_->Label1;
    FileNameEdit = ui_->FileNameEdit;
    ScanAndRecognizeButton = ui_->ScanAndRecognizeButton;
    ScannerToolButton = ui_->ScannerToolButton;
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate(TObject*) {
    Unit1::ServiceConnection& connection = Unit1::Connection();
    connection.Service = new TComTescaroService(this);
    connection.Service->Initialize();

    ComPtr<IComRecognizer> recognizer;
    connection.Service->Recognizer(recognizer);
    connection.Recognizer = recognizer;

    ComPtr<IComImageLoader> imageLoader;
    connection.Service->ImageLoader(imageLoader);
    connection.ImageLoader = imageLoader;

    ComPtr<IComSettingsFactory> settingsFactory;
    connection.Service->SettingsFactory(settingsFactory);
    connection.SettingsFactory = settingsFactory;

    ComPtr<IComScannerService> scannerService;
    connection.Service->ScannerService(scannerService);
    connection.ScannerService = scannerService;
}

void TForm1::FormClose(TObject*, TCloseAction&) {
    TComTescaroService* service = Unit1::Connection().Service;
    // A service that cannot be reached at all must not keep the window from
    // closing: the failure to connect is reported and the program ends. A
    // connected service whose Shutdown fails keeps the window open.
    if (service == nullptr || !service->IsConnected()) {
        try {
            Service().Connect();
        } catch (...) {
            Application->HandleException(std::current_exception());
            return;
        }
    }
    Service().Shutdown();
}

void TForm1::RecognizeFromFileButtonClick(TObject*) {
    ComPtr<IComRecognitionSettings> settings;
    MakeRecognitionSettings(settings);

    // Read only now, after the settings exist, and converted with the code
    // page in effect at the click; passed on exactly as typed.
    const Bstr path(AnsiToWide(FileNameEdit->Text()));

    ComPtr<IComImage> image;
    SafeCallCheck(Need(Unit1::Connection().ImageLoader, "загрузчик изображений (ImageLoader)")
                      ->LoadFromFile(path.get(), image.put()));
    ComPtr<IComRecognitionResult> result;
    SafeCallCheck(Need(Unit1::Connection().Recognizer, "распознаватель (Recognizer)")
                      ->Recognize(Need(image, "изображение (LoadFromFile)"),
                                  Need(settings, "настройки распознавания (CreateRecognitionSettings)"),
                                  result.put()));
    ShowResults(result.get());
}

void TForm1::ScanAndRecognizeButtonClick(TObject*) {
    ResultMemo->Clear();

    ComPtr<IComRecognitionSettings> settings;
    MakeRecognitionSettings(settings);
    Need(settings, "настройки распознавания (CreateRecognitionSettings)");
    IComScannerService* const scanner = Need(Unit1::Connection().ScannerService, "служба сканеров (ScannerService)");

    ComPtr<IComScannerCollection> scanners;
    SafeCallCheck(scanner->FindScanners(settings.get(), kEveryScannerKind, scanners.put()));
    std::int32_t scannerCount = 0;
    SafeCallCheck(Need(scanners, "список сканеров (FindScanners)")->get_Count(&scannerCount));
    if (scannerCount == 0) {
        ResultMemo->AddLine(WideToAnsi(kNoScanners));
        return;
    }

    ComPtr<IComScanner> firstScanner;
    SafeCallCheck(scanners->get_Item(kFirstScanner, firstScanner.put()));
    Need(firstScanner, "сканер (Item)");

    ComPtr<IComScanSettings> scanSettings;
    SafeCallCheck(scanner->CreateScanSettings(settings.get(), scanSettings.put()));
    Need(scanSettings, "настройки сканирования (CreateScanSettings)");
    SafeCallCheck(scanSettings->put_Resolution(kScanResolution));

    ComPtr<IComScanModes> scanModes;
    SafeCallCheck(scanner->get_ScanModes(scanModes.put()));
    ComPtr<IComScanMode> scanMode;
    SafeCallCheck(Need(scanModes, "режимы сканирования (ScanModes)")->get_First(scanMode.put()));
    SafeCallCheck(scanSettings->put_ScanMode(Need(scanMode, "режим сканирования (ScanModes.First)")));

    {
        ComPtr<IComImageKind> imageKind;
        FirstImageKind(scanner, imageKind);
        std::int32_t unusedIndex = 0;
        SafeCallCheck(scanSettings->AddImageKind(imageKind.get(), &unusedIndex));
    }

    ComPtr<IComScanRequest> request;
    SafeCallCheck(scanSettings->get_Request(request.put()));
    ComPtr<IComScanResult> scanResult;
    SafeCallCheck(firstScanner->Scan(Need(request, "запрос сканирования (Request)"), scanResult.put()));
    Need(scanResult, "результат сканирования (Scan)");

    ComPtr<IComScanStatus> scanStatus;
    {
        ComPtr<IComImageKind> imageKind;
        FirstImageKind(scanner, imageKind);
        SafeCallCheck(scanResult->get_Status(imageKind.get(), scanStatus.put()));
        Need(scanStatus, "состояние сканирования (Status)");
    }

    Bstr codeText;
    StatusCodeName(scanStatus.get(), codeText);

    ComPtr<IComScanStatusCodes> statusCodes;
    SafeCallCheck(scanner->get_ScanStatusCodes(statusCodes.put()));
    ComPtr<IComScanStatusCode> successCode;
    SafeCallCheck(Need(statusCodes, "коды состояния (ScanStatusCodes)")->get_Success(successCode.put()));
    Bstr successText;
    SafeCallCheck(Need(successCode, "код успеха (Success)")->get_Name(successText.put()));

    // Exact comparison of UTF-16 code units; a null text counts as empty.
    if (codeText.View() != successText.View()) {
        Bstr failureCode;
        StatusCodeName(scanStatus.get(), failureCode);
        Bstr statusMessage;
        SafeCallCheck(scanStatus->get_Message(statusMessage.put()));
        const std::u16string failureLine =
            Joined(kScanFailed, failureCode.View(), kScanFailedMessage, statusMessage.View());
        ResultMemo->AddLine(WideToAnsi(failureLine));
        return;
    }

    ComPtr<IComImage> image;
    {
        ComPtr<IComImageKind> imageKind;
        FirstImageKind(scanner, imageKind);
        SafeCallCheck(scanResult->get_Image(imageKind.get(), image.put()));
    }
    ComPtr<IComRecognitionResult> result;
    SafeCallCheck(Need(Unit1::Connection().Recognizer, "распознаватель (Recognizer)")
                      ->Recognize(Need(image, "изображение (Image)"), settings.get(), result.put()));
    ShowResults(result.get());
}

void TForm1::ScannerToolButtonClick(TObject*) {
    // Released in this order on every way out: the settings factory, the
    // settings source, the utility settings, the utility.
    ComPtr<IComScannerTool> tool;
    ComPtr<IComToolSettings> toolSettings;
    ComPtr<IComToolSettingsSource> settingsSource;
    ComPtr<IComSettingsFactory> settingsFactory;

    SafeCallCheck(Need(Unit1::Connection().ScannerService, "служба сканеров (ScannerService)")
                      ->get_ScannerTool(tool.put()));
    Need(tool, "утилита сканирования (ScannerTool)");
    Service().SettingsFactory(settingsFactory);
    SafeCallCheck(
        Need(settingsFactory, "фабрика настроек (SettingsFactory)")->get_ToolSettingsSource(settingsSource.put()));
    SafeCallCheck(Need(settingsSource, "источник настроек утилиты (ToolSettingsSource)")
                      ->get_Settings(toolSettings.put()));
    SafeCallCheck(tool->Run(Need(toolSettings, "настройки утилиты (Settings)")));
}

void TForm1::ShowResults(IComRecognitionResult* Result) {
    SetThreadLocale(kRussianLocale);
    const ComPtr<IComRecognitionResult> result(Result);
    Need(result, "результат распознавания");

    ComPtr<IComRecognizedData> recognizedData;
    SafeCallCheck(result->get_Data(recognizedData.put()));
    ComPtr<IComRecognizedFieldCollection> fields;
    SafeCallCheck(Need(recognizedData, "распознанные данные (Data)")->get_Fields(fields.put()));
    ComPtr<IComRecognitionDiagnostics> diagnostics;
    SafeCallCheck(result->get_Diagnostics(diagnostics.put()));

    ResultMemo->Clear();
    ResultMemo->AddLine(kRecognizedDataHeading.Ansi());

    std::int32_t fieldCount = 0;
    SafeCallCheck(Need(fields, "поля (Fields)")->get_Count(&fieldCount));
    for (std::int32_t i = 0; i < fieldCount; ++i) {
        ComPtr<IComRecognizedField> field;
        SafeCallCheck(fields->get_Item(i, field.put()));
        Bstr name, value;
        SafeCallCheck(Need(field, "поле (Item)")->get_Name(name.put()));
        SafeCallCheck(field->get_Value(value.put()));
        ResultMemo->AddLine(WideToAnsi(Joined(name.View(), kNameValueSeparator, value.View())));
    }
    ResultMemo->AddLine(AnsiString());
    ResultMemo->AddLine(kDiagnosticsHeading.Ansi());

    {
        ComPtr<IComRecognitionStatus> status;
        SafeCallCheck(Need(diagnostics, "диагностические данные (Diagnostics)")->get_Status(status.put()));
        Bstr statusName;
        SafeCallCheck(Need(status, "состояние распознавания (Status)")->get_Name(statusName.put()));
        ResultMemo->AddLine(WideToAnsi(Joined(kStatus, statusName.View())));
    }
    {
        Bstr message;
        SafeCallCheck(diagnostics->get_Message(message.put()));
        ResultMemo->AddLine(WideToAnsi(Joined(kMessage, message.View())));
    }
    std::int64_t elapsedTime = 0;
    SafeCallCheck(diagnostics->get_ElapsedTime(&elapsedTime));
    ResultMemo->AddLine(WithDecimal(kTimeSpent.View(), elapsedTime));
    std::int64_t allocatedMemory = 0;
    SafeCallCheck(diagnostics->get_AllocatedMemory(&allocatedMemory));
    ResultMemo->AddLine(WithDecimal(kMemoryAllocated.View(), allocatedMemory));

    {
        ComPtr<IComRecognitionWarningCollection> warnings;
        SafeCallCheck(diagnostics->get_Warnings(warnings.put()));
        std::int32_t warningCount = 0;
        SafeCallCheck(Need(warnings, "предупреждения (Warnings)")->get_Count(&warningCount));
        if (warningCount > 0) {
            ResultMemo->AddLine(kWarningsHeading.Ansi());
            SafeCallCheck(diagnostics->get_Warnings(warnings.put()));
            std::int32_t listedCount = 0;
            SafeCallCheck(Need(warnings, "предупреждения (Warnings)")->get_Count(&listedCount));
            for (std::int32_t j = 0; j < listedCount; ++j) {
                SafeCallCheck(diagnostics->get_Warnings(warnings.put()));
                ComPtr<IComRecognitionWarning> warning;
                SafeCallCheck(Need(warnings, "предупреждения (Warnings)")->get_Item(j, warning.put()));
                ComPtr<IComWarningCode> code;
                SafeCallCheck(Need(warning, "предупреждение (Item)")->get_Code(code.put()));
                Bstr codeName, warningMessage;
                SafeCallCheck(Need(code, "код предупреждения (Code)")->get_Name(codeName.put()));
                SafeCallCheck(warning->get_Message(warningMessage.put()));
                ResultMemo->AddLine(WideToAnsi(Joined(codeName.View(), kNameValueSeparator, warningMessage.View())));
            }
        }
    }

    // The export replaces the earlier file only once it is complete: the text
    // goes to a temporary beside it, opened before any JSON is asked for, and
    // is renamed over "RecognizedData.json" after it closed without error.
    TTextFile exportFile;
    exportFile.Assign(kExportFileName);
    exportFile.RewriteReplacing();

    ComPtr<IComJsonOption> optionValue;
    {
        ComPtr<IComJsonSerializer> serializer;
        Service().JsonSerializer(serializer);
        ComPtr<IComJsonOptions> options;
        SafeCallCheck(Need(serializer, "сериализатор JSON (JsonSerializer)")->get_Options(options.put()));
        SafeCallCheck(Need(options, "параметры JSON (Options)")->get_Second(optionValue.put()));
    }
    ComPtr<IComJsonFormat> formatValue;
    {
        ComPtr<IComJsonSerializer> serializer;
        Service().JsonSerializer(serializer);
        ComPtr<IComJsonFormats> formats;
        SafeCallCheck(Need(serializer, "сериализатор JSON (JsonSerializer)")->get_Formats(formats.put()));
        SafeCallCheck(Need(formats, "форматы JSON (Formats)")->get_Second(formatValue.put()));
    }
    ComPtr<IComFullData> fullData;
    SafeCallCheck(result->get_FullData(fullData.put()));
    Bstr json;
    {
        ComPtr<IComJsonSerializer> serializer;
        Service().JsonSerializer(serializer);
        SafeCallCheck(Need(serializer, "сериализатор JSON (JsonSerializer)")
                          ->Serialize(Need(fullData, "полные данные (FullData)"),
                                      Need(formatValue, "формат JSON (Formats.Second)"),
                                      Need(optionValue, "параметры JSON (Options.Second)"), json.put()));
    }

    WriteConverted(exportFile, json.View());
    exportFile.Close();
    ResultMemo->AddLine(kExportWritten.Ansi());
}
