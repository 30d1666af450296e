// "Отсканировать и распознать": the scan flow's calls on its three outcomes,
// the status comparison, the failure line and the line for no scanner, and
// what a failure at each step leaves.

#include <limits>

#include "platform/locale/Win1251Literal.h"
#include "tests/app/FlowFixture.h"

using namespace flow_testing;

namespace {

enum class Path { Success, Failure };

// The scan flow's calls in the process's first run: up to Recognize on the
// success path (the report follows), up to the status message on the failure path.
CallList ScanCalls(Path path) {
    CallList calls = SettingsCalls();
    calls.insert(calls.end(), {
                                  "ScannerService.FindScanners(RecognitionSettings#1, -1)",
                                  "ScannerCollection.Count",
                                  "ScannerCollection.Item(0)",
                                  "ScannerService.CreateScanSettings(RecognitionSettings#1)",
                                  "ScanSettings.Resolution=300",
                                  "ScannerService.ScanModes",
                                  "ScanModes.First",
                                  "ScanSettings.ScanMode=ScanMode#1",
                                  "ScannerService.ImageKinds",
                                  "ImageKinds.First",
                                  "ScanSettings.AddImageKind(ImageKind#1)",
                                  "ScanSettings.Request",
                                  "Scanner.Scan(ScanRequest#1)",
                                  "ScannerService.ImageKinds",
                                  "ImageKinds.First",
                                  "ScanResult.Status(ImageKind#2)",
                                  "ScanStatus.Code",
                                  "ScanStatusCode.Name",
                                  "ScannerService.ScanStatusCodes",
                                  "ScanStatusCodes.Success",
                                  "ScanStatusCode.Name",
                              });
    if (path == Path::Success)
        return Joined(calls, {"ScannerService.ImageKinds", "ImageKinds.First", "ScanResult.Image(ImageKind#3)",
                              "Recognizer.Recognize(Image#1, RecognitionSettings#1)"});
    return Joined(calls, {"ScanStatus.Code", "ScanStatusCode.Name", "ScanStatus.Message"});
}

constexpr auto kEarlierExport = "{\"прежний\":\"отчёт\"}"_cp1251;

}  // namespace

class ScanAndRecognizeTest : public FlowFixture {
protected:
    void Scan() { Click(Form1->ScanAndRecognizeButton); }
    void Recognize() { Click(Form1->RecognizeFromFileButton); }
    void TakeTheFailurePath() {
        fake.Script().scanStatusCode = u"PaperJam";
        fake.Script().scanStatusMessage = u"Замятие бумаги";
    }
};

TEST_F(ScanAndRecognizeTest, SuccessfulRunScansWithTheFirstScannerAndReports) {
    Start();
    Form1->ResultMemo->setPlainText(QStringLiteral("набрано"));
    Scan();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(CallsSinceStartUp(), Joined(ScanCalls(Path::Success), ReportCalls(2, 0))) << fake.Log().Text();
    EXPECT_EQ(fake.Log().Count("ScannerService.ImageKinds"), 3);
    EXPECT_EQ(fake.Log().Count("ScannerService.ScanModes"), 1);
    EXPECT_EQ(fake.Log().Count("ScannerService.ScanStatusCodes"), 1);
    EXPECT_EQ(fake.Log().Count("TescaroService.PresetCatalog"), 1);
    EXPECT_EQ(fake.Log().Count("ScanStatus.Code"), 1);
    EXPECT_EQ(Shown(), ReportOf(fake.Script()));
    EXPECT_EQ(FileBytes(kExportName), "{\"fields\":[]}");
    ExpectNothingHeldBeyondStartUp();
}

TEST_F(ScanAndRecognizeTest, StatusOtherThanSuccessWritesOnlyTheFailureLine) {
    WriteBytes(kExportName, kEarlierExport);
    Start();
    Form1->ResultMemo->setPlainText(QStringLiteral("набрано"));
    TakeTheFailurePath();
    Scan();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(CallsSinceStartUp(), ScanCalls(Path::Failure)) << fake.Log().Text();
    EXPECT_EQ(fake.Log().Count("ScannerService.ImageKinds"), 2);
    EXPECT_EQ(fake.Log().Count("ScanStatus.Code"), 2);
    EXPECT_EQ(fake.Log().Count("ScanStatusCode.Name"), 3);
    EXPECT_EQ(Shown(), Lines{u"Сканирование не удалось. Код: PaperJam, сообщение: Замятие бумаги"});
    EXPECT_EQ(FileBytes(kExportName), kEarlierExport.View());
    ExpectOnlyTheExport();
    ExpectNothingHeldBeyondStartUp();
}

TEST_F(ScanAndRecognizeTest, ScanSettingsGetResolutionModeAndOneKindBeforeTheRequest) {
    Start();
    Scan();
    EXPECT_EQ(fake.Log().Matching("ScanSettings."),
              (CallList{"ScanSettings.Resolution=300", "ScanSettings.ScanMode=ScanMode#1",
                        "ScanSettings.AddImageKind(ImageKind#1)", "ScanSettings.Request"}));
}

TEST_F(ScanAndRecognizeTest, EachRunMakesOneSettingsObjectAndGivesItToAllThree) {
    Start();
    Scan();
    const auto second = fake.Log().Mark();
    Scan();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    const CallList calls = CallsSince(second);
    const auto has = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_TRUE(has("SettingsFactory.CreateRecognitionSettings(Preset#2)"));
    EXPECT_TRUE(has("ScannerService.FindScanners(RecognitionSettings#2, -1)"));
    EXPECT_TRUE(has("ScannerService.CreateScanSettings(RecognitionSettings#2)"));
    EXPECT_TRUE(has("Recognizer.Recognize(Image#2, RecognitionSettings#2)")) << fake.Log().Text();
    EXPECT_EQ(fake.Log().Count("TescaroService.PresetCatalog"), 2);
    ExpectNothingHeldBeyondStartUp();
}

// The scanner count: exactly 0 is "no scanner"; anything else takes Item(0).
struct CountCase {
    const char* name;
    std::int32_t count;
    bool itemFound;  // the fake has a scanner at index 0
};

class ScannerCountTest : public ScanAndRecognizeTest, public testing::WithParamInterface<CountCase> {};

TEST_P(ScannerCountTest, OnlyTheFirstScannerIsAskedFor) {
    fake.Script().scannerCount = GetParam().count;
    Start();
    Scan();
    EXPECT_EQ(fake.Log().Matching("ScannerCollection.Item"), CallList{"ScannerCollection.Item(0)"});
    if (GetParam().itemFound) {
        EXPECT_TRUE(reports.empty()) << reports.front().message;
        EXPECT_EQ(Shown(), ReportOf(fake.Script()));
    } else {
        ExpectOneReport("EOleException", "Index out of range");
        EXPECT_EQ(CallsSinceStartUp(), CallsUpTo(ScanCalls(Path::Success), "ScannerCollection.Item", 1));
        EXPECT_TRUE(Shown().empty());
    }
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(Counts, ScannerCountTest,
                         testing::Values(CountCase{"Several", 3, true}, CountCase{"MinusOne", -1, false},
                                         CountCase{"Lowest", std::numeric_limits<std::int32_t>::min(), false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The status test compares code units exactly; an absent text is an empty one.
struct StatusCase {
    const char* name;
    FakeText code;
    FakeText success;
    FakeText message;
    std::u16string failureLine;  // empty: the success path
};

class StatusComparisonTest : public ScanAndRecognizeTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusComparisonTest, ChoosesThePath) {
    const StatusCase& row = GetParam();
    fake.Script().scanStatusCode = row.code;
    fake.Script().successCode = row.success;
    fake.Script().scanStatusMessage = row.message;
    Start();
    Scan();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    if (row.failureLine.empty()) {
        EXPECT_EQ(CallsSinceStartUp(), Joined(ScanCalls(Path::Success), ReportCalls(2, 0)));
        EXPECT_EQ(Shown(), ReportOf(fake.Script()));
    } else {
        EXPECT_EQ(CallsSinceStartUp(), ScanCalls(Path::Failure));
        EXPECT_EQ(Shown(), Lines{row.failureLine});
    }
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(Names, StatusComparisonTest,
                         testing::Values(StatusCase{"Equal", u"Success", u"Success", u"", u""},
                                         StatusCase{"BothEmpty", u"", u"", u"x", u""},
                                         StatusCase{"BothAbsent", std::nullopt, std::nullopt, u"x", u""},
                                         StatusCase{"AbsentCodeEqualsEmptySuccess", std::nullopt, u"", u"x", u""},
                                         StatusCase{"EmptyCodeEqualsAbsentSuccess", u"", std::nullopt, u"x", u""},
                                         StatusCase{"EqualInCyrillic", u"Успех", u"Успех", u"x", u""},
                                         StatusCase{"LetterCaseCounts", u"success", u"Success", u"регистр",
                                                    u"Сканирование не удалось. Код: success, сообщение: регистр"},
                                         StatusCase{"TrailingBlankCounts", u"Success ", u"Success", u"пробел",
                                                    u"Сканирование не удалось. Код: Success , сообщение: пробел"},
                                         StatusCase{"LeadingBlankCounts", u" Success", u"Success", u"пробел",
                                                    u"Сканирование не удалось. Код:  Success, сообщение: пробел"},
                                         StatusCase{"PrefixIsNotEqual", u"Succ", u"Success", u"",
                                                    u"Сканирование не удалось. Код: Succ, сообщение: "},
                                         StatusCase{"EmptyMessageEndsInTheBlank", u"PaperJam", u"Success", u"",
                                                    u"Сканирование не удалось. Код: PaperJam, сообщение: "},
                                         StatusCase{"AbsentMessageEndsInTheBlank", u"PaperJam", u"Success",
                                                    std::nullopt,
                                                    u"Сканирование не удалось. Код: PaperJam, сообщение: "},
                                         StatusCase{"EmptyCodeAgainstSuccess", u"", u"Success", u"Нет кода",
                                                    u"Сканирование не удалось. Код: , сообщение: Нет кода"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Both lines go through the thread's code page: UTF-8 here before any report,
// Windows-1251 from the first report on, so that they read right under
// either; under Windows-1252, which lacks Cyrillic, every letter becomes '?'.
struct CodePageCase {
    const char* name;
    bool afterAReport;
    std::int32_t scannerCount;
    std::u16string shown;
    std::string bytes;  // the window's 8-bit line
    LCID locale = 0;  // set on the window's thread before the click; 0: none
};

class ScanLineCodePageTest : public ScanAndRecognizeTest, public testing::WithParamInterface<CodePageCase> {};

TEST_P(ScanLineCodePageTest, LineReadsRight) {
    Start();
    if (GetParam().afterAReport) {
        Recognize();
        ASSERT_EQ(GetThreadCodePage(), 1251u);
    }
    if (GetParam().locale != 0) SetThreadLocale(GetParam().locale);
    fake.Script().scannerCount = GetParam().scannerCount;
    fake.Script().scanStatusCode = u"Ошибка";
    fake.Script().scanStatusMessage = u"Лоток中 vacío";
    const auto mark = fake.Log().Mark();
    Scan();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(Shown(), Lines{GetParam().shown});
    ASSERT_EQ(MemoLines().size(), 1u);
    EXPECT_EQ(MemoLines()[0], GetParam().bytes);
    if (GetParam().scannerCount == 0) {
        // Nothing follows the count.
        const CallList calls = CallsSince(mark);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "ScannerCollection.Count");
        EXPECT_EQ(calls.size(), 6u) << fake.Log().Text();
    }
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScanLineCodePageTest,
    testing::Values(
        CodePageCase{"NoScannerUnderAWesternPage", false, 0, u"??????? ?? ???????", "??????? ?? ???????", 1033},
        CodePageCase{"NoScannerBeforeAnyReport", false, 0, u"Сканеры не найдены", "Сканеры не найдены"},
        CodePageCase{"NoScannerAfterAReport", true, 0, u"Сканеры не найдены",
                     std::string("Сканеры не найдены"_cp1251.View())},
        CodePageCase{"FailureLineBeforeAnyReport", false, 1,
                     u"Сканирование не удалось. Код: Ошибка, сообщение: Лоток中 vacío",
                     "Сканирование не удалось. Код: Ошибка, сообщение: Лоток中 vacío"},
        CodePageCase{"FailureLineAfterAReport", true, 1,
                     u"Сканирование не удалось. Код: Ошибка, сообщение: Лоток? vacio",
                     std::string("Сканирование не удалось. Код: Ошибка, сообщение: Лоток? vacio"_cp1251.View())}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScanAndRecognizeTest, NoScannerLeavesTheEarlierExport) {
    WriteBytes(kExportName, kEarlierExport);
    fake.Script().scannerCount = 0;
    Start();
    // The line is Windows-1251 text: read it under that page.
    SetThreadLocale(1049);
    Form1->ResultMemo->setPlainText(QStringLiteral("прежние строки\nещё одна"));
    Scan();
    EXPECT_EQ(CallsSinceStartUp(), Joined(SettingsCalls(), {"ScannerService.FindScanners(RecognitionSettings#1, -1)",
                                                            "ScannerCollection.Count"}));
    EXPECT_EQ(Shown(), Lines{u"Сканеры не найдены"});
    EXPECT_EQ(FileBytes(kExportName), kEarlierExport.View());
    ExpectNothingHeldBeyondStartUp();
}

// Each step fails, or hands out no object, in turn: the text box, emptied
// first, stays empty and the earlier export stays as it was.
struct ScanStepCase {
    const char* name;
    const char* member;
    int nth;  // which of the member's calls in the run
    Path path;
    Fault fault;
    const char* missing;  // what the report of a missing object names
    // The last call made, when it is not the faulty one: the step that needs
    // the missing object comes later.
    const char* lastMember = nullptr;
    int lastNth = 0;
};

static ScanStepCase Fails(const char* name, const char* member, int nth = 1, Path path = Path::Success) {
    return {name, member, nth, path, Fault::Fails, nullptr};
}

static ScanStepCase Missing(const char* name, const char* member, const char* missing, int nth = 1,
                            Path path = Path::Success) {
    return {name, member, nth, path, Fault::ReturnsNull, missing};
}

// An object handed out as none whose first use is a later step: the run goes
// on up to the nth call of `lastMember` and fails at the step after it.
static ScanStepCase MissingUntil(const char* name, const char* member, const char* missing, const char* lastMember,
                                 int lastNth) {
    return {name, member, 1, Path::Success, Fault::ReturnsNull, missing, lastMember, lastNth};
}

class ScanStepTest : public ScanAndRecognizeTest, public testing::WithParamInterface<ScanStepCase> {};

TEST_P(ScanStepTest, RunEndsAtTheStepWithAnEmptyTextBox) {
    const ScanStepCase& step = GetParam();
    WriteBytes(kExportName, kEarlierExport);
    Start();
    Form1->ResultMemo->setPlainText(QStringLiteral("прежние строки\nещё одна"));
    if (step.path == Path::Failure) TakeTheFailurePath();
    InjectFault(step.fault, step.member, step.nth);

    Scan();

    ASSERT_NO_FATAL_FAILURE(ExpectFaultReported(step.fault, step.missing));
    const bool foundLater = step.lastMember != nullptr;
    EXPECT_EQ(CallsSinceStartUp(), CallsUpTo(ScanCalls(step.path), foundLater ? step.lastMember : step.member,
                                             foundLater ? step.lastNth : step.nth))
        << fake.Log().Text();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(FileBytes(kExportName), kEarlierExport.View());
    ExpectOnlyTheExport();
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ScanStepTest,
    testing::Values(
        Fails("PresetCatalog", "TescaroService.PresetCatalog"), Fails("Group", "PresetCatalog.Group"),
        Fails("Preset", "PresetGroup.Preset"), Fails("Settings", "SettingsFactory.CreateRecognitionSettings"),
        Fails("FindScanners", "ScannerService.FindScanners"), Fails("Count", "ScannerCollection.Count"),
        Fails("Item", "ScannerCollection.Item"), Fails("CreateScanSettings", "ScannerService.CreateScanSettings"),
        Fails("Resolution", "ScanSettings.Resolution"), Fails("ScanModes", "ScannerService.ScanModes"),
        Fails("FirstScanMode", "ScanModes.First"), Fails("ScanMode", "ScanSettings.ScanMode"),
        Fails("ImageKinds", "ScannerService.ImageKinds", 1), Fails("FirstImageKind", "ImageKinds.First", 1),
        Fails("AddImageKind", "ScanSettings.AddImageKind"), Fails("Request", "ScanSettings.Request"),
        Fails("Scan", "Scanner.Scan"), Fails("ImageKindsForStatus", "ScannerService.ImageKinds", 2),
        Fails("FirstImageKindForStatus", "ImageKinds.First", 2), Fails("Status", "ScanResult.Status"),
        Fails("StatusCode", "ScanStatus.Code"), Fails("StatusCodeName", "ScanStatusCode.Name", 1),
        Fails("StatusCodes", "ScannerService.ScanStatusCodes"), Fails("SuccessCode", "ScanStatusCodes.Success"),
        Fails("SuccessName", "ScanStatusCode.Name", 2), Fails("ImageKindsForImage", "ScannerService.ImageKinds", 3),
        Fails("FirstImageKindForImage", "ImageKinds.First", 3), Fails("Image", "ScanResult.Image"),
        Fails("Recognize", "Recognizer.Recognize"), Fails("StatusCodeAgain", "ScanStatus.Code", 2, Path::Failure),
        Fails("StatusCodeNameAgain", "ScanStatusCode.Name", 3, Path::Failure),
        Fails("StatusMessage", "ScanStatus.Message", 1, Path::Failure),
        Missing("NoCatalogue", "TescaroService.PresetCatalog", "(PresetCatalog)"),
        Missing("NoGroup", "PresetCatalog.Group", "(Group)"), Missing("NoPreset", "PresetGroup.Preset", "(Preset)"),
        Missing("NoSettings", "SettingsFactory.CreateRecognitionSettings", "(CreateRecognitionSettings)"),
        Missing("NoScanners", "ScannerService.FindScanners", "(FindScanners)"),
        // The scanner is first needed by the scan: its settings are made first.
        MissingUntil("NoScanner", "ScannerCollection.Item", "(Item)", "ScanSettings.Request", 1),
        Missing("NoScanSettings", "ScannerService.CreateScanSettings", "(CreateScanSettings)"),
        Missing("NoScanModes", "ScannerService.ScanModes", "(ScanModes)"),
        Missing("NoScanMode", "ScanModes.First", "(ScanModes.First)"),
        Missing("NoImageKinds", "ScannerService.ImageKinds", "(ImageKinds)", 1),
        Missing("NoImageKind", "ImageKinds.First", "(ImageKinds.First)", 1),
        Missing("NoRequest", "ScanSettings.Request", "(Request)"),
        // The scan result is first needed by its Status, whose image kind is fetched first.
        MissingUntil("NoScanResult", "Scanner.Scan", "(Scan)", "ImageKinds.First", 2),
        Missing("NoImageKindsForStatus", "ScannerService.ImageKinds", "(ImageKinds)", 2),
        Missing("NoImageKindForStatus", "ImageKinds.First", "(ImageKinds.First)", 2),
        Missing("NoStatus", "ScanResult.Status", "(Status)"), Missing("NoStatusCode", "ScanStatus.Code", "(Code)"),
        Missing("NoStatusCodes", "ScannerService.ScanStatusCodes", "(ScanStatusCodes)"),
        Missing("NoSuccessCode", "ScanStatusCodes.Success", "(Success)"),
        Missing("NoImageKindsForImage", "ScannerService.ImageKinds", "(ImageKinds)", 3),
        Missing("NoImageKindForImage", "ImageKinds.First", "(ImageKinds.First)", 3),
        Missing("NoImage", "ScanResult.Image", "(Image)"),
        Missing("NoResult", "Recognizer.Recognize", "результат распознавания"),
        Missing("NoStatusCodeAgain", "ScanStatus.Code", "(Code)", 2, Path::Failure)),
    [](const auto& row) { return std::string(row.param.name); });

// The export is opened before the JSON is asked for: a failing Serialize
// leaves it present and empty.
TEST_F(ScanAndRecognizeTest, FailureInsideTheReportLeavesTheReportWithoutItsClosingLine) {
    WriteBytes(kExportName, kEarlierExport);
    Start();
    fake.Script().Fail("JsonSerializer.Serialize", E_FAIL, u"Сбой сериализации");
    Scan();
    ExpectOneReport("EOleException", "Сбой сериализации");
    EXPECT_EQ(CallsSinceStartUp(), Joined(ScanCalls(Path::Success), ReportCalls(2, 0)));
    Lines withoutClosing = ReportOf(fake.Script());
    withoutClosing.pop_back();
    EXPECT_EQ(Shown(), withoutClosing);
    EXPECT_EQ(FileBytes(kExportName), "");
    ExpectOnlyTheExport();
    ExpectNothingHeldBeyondStartUp();
}

// A stored reference that start-up did not obtain fails the step that needs it.
class ScanMissingStoredReferenceTest : public ScanAndRecognizeTest,
                                       public testing::WithParamInterface<StoredReferenceCase> {};

TEST_P(ScanMissingStoredReferenceTest, StepThatNeedsItFails) {
    ASSERT_NO_FATAL_FAILURE(StartWithoutStoredReference(GetParam().startUpMember));
    Scan();
    ASSERT_NO_FATAL_FAILURE(ExpectFaultReported(Fault::ReturnsNull, GetParam().missing));
    EXPECT_EQ(CallsSinceStartUp(), CallsUpTo(ScanCalls(Path::Success), GetParam().lastCall, 1)) << fake.Log().Text();
    EXPECT_TRUE(Shown().empty());
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(
    References, ScanMissingStoredReferenceTest,
    testing::Values(StoredReferenceCase{"SettingsFactory", "TescaroService.SettingsFactory", "PresetGroup.Preset",
                                        "(SettingsFactory)"},
                    StoredReferenceCase{"ScannerService", "TescaroService.ScannerService",
                                        "SettingsFactory.CreateRecognitionSettings", "(ScannerService)"},
                    StoredReferenceCase{"Recognizer", "TescaroService.Recognizer", "ScanResult.Image", "(Recognizer)"}),
    [](const auto& row) { return std::string(row.param.name); });

// Everything a run takes is held until the run ends, and released then in the
// reverse order of taking, on every way out.
struct ScanReleaseCase {
    const char* name;
    Path path;
    const char* missing;  // a member that hands out no object, or nullptr
    CallList releases;
};

class ScanReleaseTest : public ScanAndRecognizeTest, public testing::WithParamInterface<ScanReleaseCase> {};

TEST_P(ScanReleaseTest, RunHoldsWhatItTookUntilItEnds) {
    fake.Script().logEveryFinalRelease = true;
    Start();
    if (GetParam().path == Path::Failure) TakeTheFailurePath();
    if (GetParam().missing != nullptr) fake.Script().ReturnNull(GetParam().missing);
    const auto mark = fake.Log().Mark();
    Scan();
    EXPECT_EQ(reports.size(), GetParam().missing != nullptr ? 1u : 0u);
    const Releases releases = FinalReleasesSince(
        mark, {"PresetCatalog", "PresetGroup", "Preset", "RecognitionSettings", "ScannerCollection", "Scanner",
               "ScanSettings", "ScanModes", "ScanMode", "ImageKinds", "ImageKind", "ScanRequest", "ScanResult",
               "ScanStatus", "ScanStatusCode", "ScanStatusCodes", "Image", "RecognitionResult"});
    EXPECT_EQ(releases.beforeLastCall, CallList{}) << fake.Log().Text();
    EXPECT_EQ(releases.afterLastCall, GetParam().releases);
    ExpectNothingHeldBeyondStartUp();
}

namespace {
CallList Released(std::initializer_list<const char*> objects) {
    CallList releases;
    for (const char* object : objects) releases.push_back(std::string(object) + ".FinalRelease");
    return releases;
}

const CallList kUpToTheRequest =
    Released({"ScanRequest#1", "ImageKind#1", "ImageKinds#1", "ScanMode#1", "ScanModes#1", "ScanSettings#1"});
const CallList kScannersAndSettings =
    Released({"ScannerCollection#1", "RecognitionSettings#1", "Preset#1", "PresetGroup#1", "PresetCatalog#1"});
const CallList kStatusAndScan = Joined(Joined(Released({"ScanStatusCode#2", "ScanStatusCodes#1", "ScanStatusCode#1",
                                                        "ScanStatus#1", "ImageKind#2", "ImageKinds#2", "ScanResult#1"}),
                                              kUpToTheRequest),
                                       Joined(Released({"Scanner#1"}), kScannersAndSettings));
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Runs, ScanReleaseTest,
    testing::Values(ScanReleaseCase{"Success", Path::Success, nullptr,
                                    Joined(Released({"RecognitionResult#1", "Image#1", "ImageKind#3", "ImageKinds#3"}),
                                           kStatusAndScan)},
                    ScanReleaseCase{"FailureLine", Path::Failure, nullptr,
                                    Joined(Released({"ScanStatusCode#3"}), kStatusAndScan)},
                    ScanReleaseCase{"NoScanner", Path::Success, "ScannerCollection.Item",
                                    Joined(kUpToTheRequest, kScannersAndSettings)}),
    [](const auto& row) { return std::string(row.param.name); });
