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

// The program's own 8-bit texts, in Windows-1251: they reach the window
// unchanged, whatever the thread's code page.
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
// The scan flow's line when no scanner is found, converted with the thread's
// code page like the other lines: once a report has set Windows-1251 it is
// the same 18 bytes as the literal in that page, and before it reads right
// under the user's own page (the bytes of Windows-1251 read as UTF-8 would
// show as replacement characters).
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

AnsiString WithDecimal(std::string_view text, std::int64_t value) { return AnsiString(text) + std::to_string(value); }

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

// What the first steps of both recognition flows take: the service's
// catalogue, its group's preset, and new recognition settings made from the
// preset by the stored factory.
struct SettingsSteps {
    ComPtr<IComPresetCatalog> catalogue;
    ComPtr<IComPresetGroup> group;
    ComPtr<IComPreset> preset;
    ComPtr<IComRecognitionSettings> settings;
};

void MakeRecognitionSettings(SettingsSteps& run) {
    Service().PresetCatalog(run.catalogue);
    SafeCallCheck(Need(run.catalogue, "каталог предустановок (PresetCatalog)")->get_Group(run.group.put()));
    SafeCallCheck(Need(run.group, "группа предустановок (Group)")->get_Preset(run.preset.put()));
    SafeCallCheck(Need(Unit1::Connection().SettingsFactory, "фабрика настроек (SettingsFactory)")
                      ->CreateRecognitionSettings(Need(run.preset, "предустановка (Preset)"), run.settings.put()));
}

// Everything one run of a flow takes is a member of the run's own state,
// declared in the order of taking: it is all held until the run ends and
// released then, in the reverse order, on every way out.
struct FileRun {
    SettingsSteps recognition;
    Bstr path;
    ComPtr<IComImage> image;
    ComPtr<IComRecognitionResult> result;
};

// An image kind of the scan flow: the First of a newly fetched ImageKinds.
struct ImageKindStep {
    ComPtr<IComImageKinds> kinds;
    ComPtr<IComImageKind> kind;
};

struct ScanRun {
    SettingsSteps recognition;
    ComPtr<IComScannerCollection> scanners;
    std::int32_t scannerCount = 0;
    ComPtr<IComScanner> scanner;
    ComPtr<IComScanSettings> scanSettings;
    ComPtr<IComScanModes> scanModes;
    ComPtr<IComScanMode> scanMode;
    ImageKindStep kindForSettings;
    ComPtr<IComScanRequest> request;
    ComPtr<IComScanResult> scanResult;
    ImageKindStep kindForStatus;
    ComPtr<IComScanStatus> status;
    ComPtr<IComScanStatusCode> code;
    Bstr codeText;
    ComPtr<IComScanStatusCodes> statusCodes;
    ComPtr<IComScanStatusCode> successCode;
    Bstr successText;
    // The failure path.
    ComPtr<IComScanStatusCode> failureCode;
    Bstr failureCodeText;
    Bstr statusMessage;
    // The success path.
    ImageKindStep kindForImage;
    ComPtr<IComImage> image;
    ComPtr<IComRecognitionResult> result;
};

void FetchImageKind(IComScannerService* scannerService, ImageKindStep& step) {
    SafeCallCheck(scannerService->get_ImageKinds(step.kinds.put()));
    SafeCallCheck(Need(step.kinds, "виды изображений (ImageKinds)")->get_First(step.kind.put()));
}

IComScannerService* StoredScannerService() {
    return Need(Unit1::Connection().ScannerService, "служба сканеров (ScannerService)");
}

void FindScanners(ScanRun& run) {
    SafeCallCheck(StoredScannerService()->FindScanners(
        Need(run.recognition.settings, "настройки распознавания (CreateRecognitionSettings)"), kEveryScannerKind,
        run.scanners.put()));
    SafeCallCheck(Need(run.scanners, "список сканеров (FindScanners)")->get_Count(&run.scannerCount));
}

// The scanner is only taken here; the step that needs it is the scan.
void TakeFirstScanner(ScanRun& run) { SafeCallCheck(run.scanners->get_Item(kFirstScanner, run.scanner.put())); }

// The scan settings get, in this order, the resolution, the scan mode and one
// image kind; only then is their request taken.
void ConfigureScan(ScanRun& run) {
    IComScannerService* const scannerService = StoredScannerService();
    SafeCallCheck(scannerService->CreateScanSettings(run.recognition.settings.get(), run.scanSettings.put()));
    SafeCallCheck(
        Need(run.scanSettings, "настройки сканирования (CreateScanSettings)")->put_Resolution(kScanResolution));

    SafeCallCheck(scannerService->get_ScanModes(run.scanModes.put()));
    SafeCallCheck(Need(run.scanModes, "режимы сканирования (ScanModes)")->get_First(run.scanMode.put()));
    SafeCallCheck(run.scanSettings->put_ScanMode(Need(run.scanMode, "режим сканирования (ScanModes.First)")));

    FetchImageKind(scannerService, run.kindForSettings);
    std::int32_t unusedIndex = 0;
    SafeCallCheck(run.scanSettings->AddImageKind(Need(run.kindForSettings.kind, "вид изображения (ImageKinds.First)"),
                                                 &unusedIndex));

    SafeCallCheck(run.scanSettings->get_Request(run.request.put()));
}

void ScanWithFirstScanner(ScanRun& run) {
    SafeCallCheck(Need(run.scanner, "сканер (Item)")
                      ->Scan(Need(run.request, "запрос сканирования (Request)"), run.scanResult.put()));
}

// The scan's status, its code's name, and the name of the service's success code.
void CheckScanStatus(ScanRun& run) {
    FetchImageKind(StoredScannerService(), run.kindForStatus);
    SafeCallCheck(
        Need(run.scanResult, "результат сканирования (Scan)")
            ->get_Status(Need(run.kindForStatus.kind, "вид изображения (ImageKinds.First)"), run.status.put()));
    SafeCallCheck(Need(run.status, "состояние сканирования (Status)")->get_Code(run.code.put()));
    SafeCallCheck(Need(run.code, "код состояния сканирования (Code)")->get_Name(run.codeText.put()));

    SafeCallCheck(StoredScannerService()->get_ScanStatusCodes(run.statusCodes.put()));
    SafeCallCheck(Need(run.statusCodes, "коды состояния (ScanStatusCodes)")->get_Success(run.successCode.put()));
    SafeCallCheck(Need(run.successCode, "код успеха (Success)")->get_Name(run.successText.put()));
}

// Exact comparison of UTF-16 code units; a null text counts as empty.
bool ScanSucceeded(const ScanRun& run) { return run.codeText.View() == run.successText.View(); }

// The line of a scan whose status is not success. The code's name is asked
// for again: the text compared is not reused.
std::u16string ScanFailureLine(ScanRun& run) {
    SafeCallCheck(run.status->get_Code(run.failureCode.put()));
    SafeCallCheck(Need(run.failureCode, "код состояния сканирования (Code)")->get_Name(run.failureCodeText.put()));
    SafeCallCheck(run.status->get_Message(run.statusMessage.put()));
    return Joined(kScanFailed, run.failureCodeText.View(), kScanFailedMessage, run.statusMessage.View());
}

void RecognizeScannedImage(ScanRun& run) {
    FetchImageKind(StoredScannerService(), run.kindForImage);
    SafeCallCheck(
        run.scanResult->get_Image(Need(run.kindForImage.kind, "вид изображения (ImageKinds.First)"), run.image.put()));
    SafeCallCheck(
        Need(Unit1::Connection().Recognizer, "распознаватель (Recognizer)")
            ->Recognize(Need(run.image, "изображение (Image)"), run.recognition.settings.get(), run.result.put()));
}

// The parts of the result that serve the whole report. Each field, status,
// warning and code object is released once its line is added; the report
// holds these until it ends.
struct ReportRun {
    ComPtr<IComRecognitionResult> result;
    ComPtr<IComRecognizedData> data;
    ComPtr<IComRecognizedFieldCollection> fields;
    ComPtr<IComRecognitionDiagnostics> diagnostics;
};

// The fields are asked for once and serve the whole field list; the
// diagnostics once, and serve every diagnostics line and warnings request.
void ReadResultParts(ReportRun& run) {
    SafeCallCheck(Need(run.result, "результат распознавания")->get_Data(run.data.put()));
    SafeCallCheck(Need(run.data, "распознанные данные (Data)")->get_Fields(run.fields.put()));
    SafeCallCheck(run.result->get_Diagnostics(run.diagnostics.put()));
}

void AddFieldLines(TMemo& memo, const ReportRun& run) {
    memo.AddLine(kRecognizedDataHeading.Ansi());
    std::int32_t fieldCount = 0;
    SafeCallCheck(Need(run.fields, "поля (Fields)")->get_Count(&fieldCount));
    for (std::int32_t i = 0; i < fieldCount; ++i) {
        ComPtr<IComRecognizedField> field;
        SafeCallCheck(run.fields->get_Item(i, field.put()));
        Bstr name, value;
        SafeCallCheck(Need(field, "поле (Item)")->get_Name(name.put()));
        SafeCallCheck(field->get_Value(value.put()));
        memo.AddLine(WideToAnsi(Joined(name.View(), kNameValueSeparator, value.View())));
    }
    memo.AddLine(AnsiString());
}

void AddDiagnosticsLines(TMemo& memo, const ReportRun& run) {
    memo.AddLine(kDiagnosticsHeading.Ansi());
    IComRecognitionDiagnostics* const diagnostics = Need(run.diagnostics, "диагностические данные (Diagnostics)");
    {
        ComPtr<IComRecognitionStatus> status;
        SafeCallCheck(diagnostics->get_Status(status.put()));
        Bstr statusName;
        SafeCallCheck(Need(status, "состояние распознавания (Status)")->get_Name(statusName.put()));
        memo.AddLine(WideToAnsi(Joined(kStatus, statusName.View())));
    }
    {
        Bstr message;
        SafeCallCheck(diagnostics->get_Message(message.put()));
        memo.AddLine(WideToAnsi(Joined(kMessage, message.View())));
    }
    std::int64_t elapsedTime = 0;
    SafeCallCheck(diagnostics->get_ElapsedTime(&elapsedTime));
    memo.AddLine(WithDecimal(kTimeSpent.View(), elapsedTime));
    std::int64_t allocatedMemory = 0;
    SafeCallCheck(diagnostics->get_AllocatedMemory(&allocatedMemory));
    memo.AddLine(WithDecimal(kMemoryAllocated.View(), allocatedMemory));
}

// The first count decides whether there is a warnings block; a second one,
// asked for anew, bounds the list; each warning is fetched through Warnings
// asked for anew.
void AddWarningLines(TMemo& memo, const ReportRun& run) {
    IComRecognitionDiagnostics* const diagnostics = run.diagnostics.get();
    ComPtr<IComRecognitionWarningCollection> warnings;
    SafeCallCheck(diagnostics->get_Warnings(warnings.put()));
    std::int32_t warningCount = 0;
    SafeCallCheck(Need(warnings, "предупреждения (Warnings)")->get_Count(&warningCount));
    if (warningCount <= 0) return;

    memo.AddLine(kWarningsHeading.Ansi());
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
        memo.AddLine(WideToAnsi(Joined(codeName.View(), kNameValueSeparator, warningMessage.View())));
    }
}

// The complete result as JSON in the export file. The file itself is opened
// (created, or cut to length 0) before any part of the JSON text is asked
// for, so a failure after the opening leaves it empty, or holding what was
// written of the text: readers of the file rely on that. The three values
// Serialize takes are gathered first, each from a serializer asked for anew,
// and the serializer that serialises is asked for last.
void ExportJson(const ReportRun& run) {
    TTextFile exportFile;
    exportFile.Assign(kExportFileName);
    exportFile.Rewrite();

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
    SafeCallCheck(run.result->get_FullData(fullData.put()));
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
    // The program's one catch outside the form library's dispatch. A service
    // that cannot be reached (its class is not available, it lacks the
    // interface, or the runtime answered without an object) is reported here
    // and the close goes on, so the program ends: were the failure to leave
    // the handler, every later close request would fail the same way and the
    // window could never be closed. A connected service whose Shutdown fails
    // keeps the window open, and the next close request calls it again.
    try {
        Service().DefaultInterface();
    } catch (...) {
        Application->HandleException(std::current_exception());
        return;
    }
    Service().Shutdown();
}

// The three flows and the report below are short sequences of named steps.
// The order and the repetition of the service calls in them (what is asked
// for anew, and when) is behaviour the service and its users can observe; the
// flow tests pin it call by call. A missing object fails the step that needs
// it, at its first use, like a failing call of the service at that step.

void TForm1::RecognizeFromFileButtonClick(TObject*) {
    FileRun run;
    MakeRecognitionSettings(run.recognition);
    // Read only now, after the settings exist, and converted with the code
    // page in effect at the click; passed on exactly as typed.
    run.path = Bstr(AnsiToWide(FileNameEdit->Text()));
    SafeCallCheck(Need(Unit1::Connection().ImageLoader, "загрузчик изображений (ImageLoader)")
                      ->LoadFromFile(run.path.get(), run.image.put()));
    SafeCallCheck(Need(Unit1::Connection().Recognizer, "распознаватель (Recognizer)")
                      ->Recognize(Need(run.image, "изображение (LoadFromFile)"),
                                  Need(run.recognition.settings, "настройки распознавания (CreateRecognitionSettings)"),
                                  run.result.put()));
    ShowResults(run.result.get());
}

void TForm1::ScanAndRecognizeButtonClick(TObject*) {
    ResultMemo->Clear();
    ScanRun run;
    MakeRecognitionSettings(run.recognition);
    FindScanners(run);
    if (run.scannerCount == 0) {
        ResultMemo->AddLine(WideToAnsi(kNoScanners));
        return;
    }
    TakeFirstScanner(run);
    ConfigureScan(run);
    ScanWithFirstScanner(run);
    CheckScanStatus(run);
    if (!ScanSucceeded(run)) {
        ResultMemo->AddLine(WideToAnsi(ScanFailureLine(run)));
        return;
    }
    RecognizeScannedImage(run);
    ShowResults(run.result.get());
}

void TForm1::ScannerToolButtonClick(TObject*) {
    // Released in this order on every way out: the settings factory, the
    // settings source, the utility settings, the utility.
    ComPtr<IComScannerTool> tool;
    ComPtr<IComToolSettings> toolSettings;
    ComPtr<IComToolSettingsSource> settingsSource;
    ComPtr<IComSettingsFactory> settingsFactory;

    SafeCallCheck(
        Need(Unit1::Connection().ScannerService, "служба сканеров (ScannerService)")->get_ScannerTool(tool.put()));
    Service().SettingsFactory(settingsFactory);
    SafeCallCheck(
        Need(settingsFactory, "фабрика настроек (SettingsFactory)")->get_ToolSettingsSource(settingsSource.put()));
    SafeCallCheck(
        Need(settingsSource, "источник настроек утилиты (ToolSettingsSource)")->get_Settings(toolSettings.put()));
    SafeCallCheck(
        Need(tool, "утилита сканирования (ScannerTool)")->Run(Need(toolSettings, "настройки утилиты (Settings)")));
}

void TForm1::ShowResults(IComRecognitionResult* Result) {
    SetThreadLocale(kRussianLocale);
    ReportRun run{ComPtr<IComRecognitionResult>(Result), {}, {}, {}};
    ReadResultParts(run);
    // The first change to the text box: a failure above leaves it as it was.
    ResultMemo->Clear();
    AddFieldLines(*ResultMemo, run);
    AddDiagnosticsLines(*ResultMemo, run);
    AddWarningLines(*ResultMemo, run);
    ExportJson(run);
    ResultMemo->AddLine(kExportWritten.Ansi());
}
