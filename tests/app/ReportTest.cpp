// The report in the text box and the JSON export, driven through the file
// flow against the fake service.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>

#include "platform/forms/TextFile.h"
#include "platform/locale/Win1251Literal.h"
#include "tests/app/FlowFixture.h"

using namespace flow_testing;

namespace {

// An earlier good export, and text the text box showed before the click.
constexpr auto kEarlierExport = "{\"прежний\":\"отчёт\"}"_cp1251;
const std::u16string kEarlierText = u"Прежний отчёт\nвторая строка";
const Lines kEarlierLines{u"Прежний отчёт", u"вторая строка"};

Lines WithLast(Lines lines, const std::u16string& last) {
    lines.push_back(last);
    return lines;
}

Lines WithoutLast(Lines lines) {
    if (!lines.empty()) lines.pop_back();
    return lines;
}

std::u16string Decimal(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

class ReportTest : public FlowFixture {
protected:
    void Recognize() { Click(Form1->RecognizeFromFileButton); }

    // Two fields and two warnings, Russian texts.
    void UseFullScript() {
        FakeScript& script = fake.Script();
        script.fields = {{u"Фамилия", u"ИВАНОВ"}, {u"Имя", u"ИВАН"}};
        script.warnings = {{u"LowContrast", u"Низкий контраст"}, {u"Glare", u"Блик"}};
        script.statusName = u"Успех";
        script.diagnosticsMessage = u"Распознано";
        script.elapsedTime = 1234;
        script.allocatedMemory = 56789012;
        script.json = u"{\"Фамилия\":\"ИВАНОВ\"}";
    }

    void ShowEarlierText() { Form1->ResultMemo->setPlainText(QString::fromStdU16String(kEarlierText)); }
};

TEST_F(ReportTest, TwoFieldsAndTwoWarningsGiveThirteenLinesAndTheExactCalls) {
    Start();
    UseFullScript();
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;

    const Lines expected{
        u"*** Распознанные данные ***",
        u"Фамилия: ИВАНОВ",
        u"Имя: ИВАН",
        u"",
        u"*** Диагностические данные ***",
        u"Статус: Успех",
        u"Сообщение: Распознано",
        u"Потрачено времени: 1234",
        u"Выделено памяти: 56789012",
        u"Предупреждения:",
        u"LowContrast: Низкий контраст",
        u"Glare: Блик",
        u"Полные данные о распознавании в формате JSON находятся в файле: RecognizedData.json",
    };
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(Shown(), ReportOf(fake.Script()));  // the builder the other tests use agrees

    // The window's 8-bit lines are Windows-1251 now.
    ASSERT_EQ(MemoLines().size(), 13u);
    EXPECT_EQ(MemoLines()[1], "Фамилия: ИВАНОВ"_cp1251.Ansi());

    const CallList calls = CallsSinceStartUp();
    EXPECT_EQ(calls, Joined(FileFlowCalls(), ReportCalls(2, 2))) << fake.Log().Text();
    EXPECT_EQ(fake.Log().Count("RecognitionDiagnostics.Warnings"), 4);
    EXPECT_EQ(fake.Log().Count("RecognitionWarningCollection.Count"), 2);
    EXPECT_EQ(fake.Log().Matching("RecognitionWarningCollection.Item"),
              (CallList{"RecognitionWarningCollection.Item(0)", "RecognitionWarningCollection.Item(1)"}));
    EXPECT_EQ(fake.Log().Count("TescaroService.JsonSerializer"), 3);

    EXPECT_EQ(FileBytes(kExportName), "{\"Фамилия\":\"ИВАНОВ\"}"_cp1251.View());
    ExpectOnlyTheExport();
    ExpectNothingHeldBeyondStartUp();
}

TEST_F(ReportTest, NoFieldsGoStraightToTheEmptyLine) {
    fake.Script().fields.clear();
    Start();
    Recognize();
    const Lines expected{
        u"*** Распознанные данные ***",
        u"",
        u"*** Диагностические данные ***",
        u"Статус: Success",
        u"Сообщение: ",
        u"Потрачено времени: 120",
        u"Выделено памяти: 1048576",
        kClosingLine,
    };
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(fake.Log().Matching("RecognizedFieldCollection."), CallList{"RecognizedFieldCollection.Count"});
}

// A field count the collection reports without items behind it.
struct FieldCountCase {
    const char* name;
    std::int32_t count;
};

class FieldCountTest : public ReportTest, public testing::WithParamInterface<FieldCountCase> {};

TEST_P(FieldCountTest, ZeroOrBelowGivesNoFieldLine) {
    fake.Script().fieldCount = GetParam().count;
    Start();
    Recognize();
    EXPECT_TRUE(reports.empty());
    const Lines shown = Shown();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1], u"");
    EXPECT_EQ(fake.Log().Matching("RecognizedFieldCollection.Item"), CallList{});
}

INSTANTIATE_TEST_SUITE_P(Counts, FieldCountTest,
                         testing::Values(FieldCountCase{"Zero", 0}, FieldCountCase{"MinusOne", -1},
                                         FieldCountCase{"Lowest", std::numeric_limits<std::int32_t>::min()}),
                         [](const auto& row) { return std::string(row.param.name); });

// The warnings block: the first count decides whether it is there, the second
// bounds the list.
struct WarningBlockCase {
    const char* name;
    std::vector<FakeWarning> items;
    std::vector<std::int32_t> counts;  // answers of successive Count calls
    Lines block;  // the lines between "Выделено памяти" and the closing line
    int warningsAsked;
    CallList itemCalls;
};

class WarningBlockTest : public ReportTest, public testing::WithParamInterface<WarningBlockCase> {};

TEST_P(WarningBlockTest, LinesAndRequests) {
    fake.Script().warnings = GetParam().items;
    fake.Script().warningCounts = GetParam().counts;
    Start();
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;

    const Lines shown = Shown();
    ASSERT_GE(shown.size(), 10u);
    ASSERT_EQ(shown[8], u"Выделено памяти: 1048576");
    EXPECT_EQ(Lines(shown.begin() + 9, shown.end()), WithLast(GetParam().block, kClosingLine));
    EXPECT_EQ(fake.Log().Count("RecognitionDiagnostics.Warnings"), GetParam().warningsAsked);
    EXPECT_EQ(fake.Log().Matching("RecognitionWarningCollection.Item"), GetParam().itemCalls);
    ExpectNothingHeldBeyondStartUp();
}

namespace {
const std::vector<FakeWarning> kTwoWarnings{{u"W1", u"Первое"}, {u"W2", u"Второе"}};
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Counts, WarningBlockTest,
    testing::Values(WarningBlockCase{"None", {}, {}, {}, 1, {}},
                    WarningBlockCase{"CountZeroDespiteItems", kTwoWarnings, {0}, {}, 1, {}},
                    WarningBlockCase{"CountNegative", kTwoWarnings, {-1}, {}, 1, {}},
                    WarningBlockCase{
                        "SecondCountZeroLeavesTheHeadingAlone", kTwoWarnings, {2, 0}, {u"Предупреждения:"}, 2, {}},
                    WarningBlockCase{"SecondCountNegative", kTwoWarnings, {1, -4}, {u"Предупреждения:"}, 2, {}},
                    WarningBlockCase{"SecondCountBoundsTheList",
                                     kTwoWarnings,
                                     {1, 2},
                                     {u"Предупреждения:", u"W1: Первое", u"W2: Второе"},
                                     4,
                                     {"RecognitionWarningCollection.Item(0)", "RecognitionWarningCollection.Item(1)"}},
                    WarningBlockCase{"EmptyAndNullTexts",
                                     {{u"", u""}, {std::nullopt, std::nullopt}},
                                     {},
                                     {u"Предупреждения:", u": ", u": "},
                                     4,
                                     {"RecognitionWarningCollection.Item(0)", "RecognitionWarningCollection.Item(1)"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The two 64-bit figures in decimal over their whole range.
struct FigureCase {
    const char* name;
    std::int64_t value;
    std::u16string decimal;
};

class FigureTest : public ReportTest, public testing::WithParamInterface<FigureCase> {};

TEST_P(FigureTest, TimeAndMemoryAreWrittenExactly) {
    fake.Script().elapsedTime = GetParam().value;
    fake.Script().allocatedMemory = GetParam().value;
    Start();
    Recognize();
    const Lines shown = Shown();
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown[7], u"Потрачено времени: " + GetParam().decimal);
    EXPECT_EQ(shown[8], u"Выделено памяти: " + GetParam().decimal);
    EXPECT_EQ(Decimal(GetParam().value), GetParam().decimal);  // the table itself is right
}

INSTANTIATE_TEST_SUITE_P(
    Figures, FigureTest,
    testing::Values(FigureCase{"Zero", 0, u"0"}, FigureCase{"MinusOne", -1, u"-1"},
                    FigureCase{"NoSeparators", 1234567, u"1234567"},
                    FigureCase{"Lowest", std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808"},
                    FigureCase{"Highest", std::numeric_limits<std::int64_t>::max(), u"9223372036854775807"}),
    [](const auto& row) { return std::string(row.param.name); });

// How one field's name and value reach the text box.
struct FieldLineCase {
    const char* name;
    FakeField field;
    Lines lines;
};

class FieldLineTest : public ReportTest, public testing::WithParamInterface<FieldLineCase> {};

TEST_P(FieldLineTest, ShownAsConvertedToWindows1251) {
    fake.Script().fields = {GetParam().field};
    Start();
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    const Lines shown = Shown();
    const std::size_t count = GetParam().lines.size();
    ASSERT_GE(shown.size(), count + 1);
    EXPECT_EQ(Lines(shown.begin() + 1, shown.begin() + static_cast<std::ptrdiff_t>(count + 1)), GetParam().lines);
    EXPECT_EQ(shown[count + 1], u"") << "the empty line follows the field";
    EXPECT_EQ(shown.size(), count + 8);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldLineTest,
    testing::Values(
        FieldLineCase{
            "CyrillicUnchanged", {u"Место рождения", u"г. Москва, ЁЛКИНО"}, {u"Место рождения: г. Москва, ЁЛКИНО"}},
        FieldLineCase{"CharacterThePageLacksBecomesQuestionMark", {u"Имя中", u"ИВАН"}, {u"Имя?: ИВАН"}},
        FieldLineCase{"AccentedLetterBecomesItsBaseLetter", {u"Name", u"José"}, {u"Name: Jose"}},
        FieldLineCase{"PairOfSurrogatesBecomesOneQuestionMark", {u"Знак", u"\U0001F600"}, {u"Знак: ?"}},
        FieldLineCase{"CrLfSpreadsOverTwoLines", {u"Адрес", u"ул. Ленина\r\nд. 5"}, {u"Адрес: ул. Ленина", u"д. 5"}},
        // Only CR LF starts a line of the text box: a lone LF or CR stays in its line, shown as its picture.
        FieldLineCase{"LoneLfStaysInItsLine", {u"Адрес", u"ул. Ленина\nд. 5"}, {u"Адрес: ул. Ленина\u240Aд. 5"}},
        FieldLineCase{"LoneCrStaysInItsLine", {u"Адрес\r", u"д. 5"}, {u"Адрес\u240D: д. 5"}},
        FieldLineCase{"EmptyName", {u"", u"ИВАНОВ"}, {u": ИВАНОВ"}},
        FieldLineCase{"NullName", {std::nullopt, u"ИВАНОВ"}, {u": ИВАНОВ"}},
        FieldLineCase{"NullValue", {u"Имя", std::nullopt}, {u"Имя: "}},
        FieldLineCase{"BlanksKept", {u" Имя ", u"  ИВАН  "}, {u" Имя :   ИВАН  "}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReportTest, FieldLineIsOneByteACharacterInTheWindow) {
    fake.Script().fields = {{u"Имя中", u"José"}};
    Start();
    Recognize();
    ASSERT_GE(MemoLines().size(), 2u);
    EXPECT_EQ(MemoLines()[1], "Имя?: Jose"_cp1251.Ansi());
}

// The export's bytes: the JSON text in Windows-1251 and nothing else, over an
// earlier, longer file.
struct ExportCase {
    const char* name;
    FakeText json;
    std::string bytes;
};

class ExportTest : public ReportTest, public testing::WithParamInterface<ExportCase> {};

TEST_P(ExportTest, FileHoldsExactlyTheText) {
    WriteBytes(kExportName, std::string(4096, 'x'));
    fake.Script().json = GetParam().json;
    Start();
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(FileBytes(kExportName), GetParam().bytes);
    ExpectOnlyTheExport();
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(Shown().back(), kClosingLine);
}

INSTANTIATE_TEST_SUITE_P(Texts, ExportTest,
                         testing::Values(ExportCase{"CyrillicOneByteEachNoMarkNoFinalBreak",
                                                    u"{\"Фамилия\":\"ИВАНОВ\"}",
                                                    std::string("{\"Фамилия\":\"ИВАНОВ\"}"_cp1251.View())},
                                         ExportCase{"SameReplacementsAsTheWindow", u"{\"name\":\"José 中 Иван\"}",
                                                    std::string("{\"name\":\"Jose ? Иван\"}"_cp1251.View())},
                                         ExportCase{"InnerBreaksKept", u"{\r\n  \"a\": 1\n}", "{\r\n  \"a\": 1\n}"},
                                         ExportCase{"Empty", u"", ""}, ExportCase{"Null", std::nullopt, ""}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReportTest, SecondShorterReportReplacesEveryLineAndTheWholeFile) {
    FakeScript& script = fake.Script();
    script.fields = {{u"Фамилия", u"ИВАНОВ"}, {u"Имя", u"ИВАН"}, {u"Отчество", u"ИВАНОВИЧ"}, {u"Пол", u"М"}};
    script.warnings = {{u"W1", u"Первое"}, {u"W2", u"Второе"}, {u"W3", u"Третье"}};
    script.json = u"{\"длинный\":\"первый экспорт, который длиннее второго\"}";
    Start();
    Form1->ResultMemo->setPlainText(QStringLiteral("набрано пользователем"));
    Recognize();
    ASSERT_EQ(Shown(), ReportOf(script));

    script.fields = {{u"Фамилия", u"ПЕТРОВ"}};
    script.warnings.clear();
    script.json = u"{}";
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(Shown(), ReportOf(script));
    EXPECT_EQ(FileBytes(kExportName), "{}");
    ExpectOnlyTheExport();
    ExpectNothingHeldBeyondStartUp();
}

TEST_F(ReportTest, FailingDiagnosticsLeavesThePreviousReportAsItWas) {
    Start();
    Recognize();
    const Lines previous = Shown();
    const std::string previousExport = FileBytes(kExportName);
    ASSERT_EQ(previous, ReportOf(fake.Script()));

    fake.Script().fields = {{u"Другое", u"ПОЛЕ"}};
    fake.Script().json = u"{\"другой\":1}";
    fake.Script().Fail("RecognitionResult.Diagnostics", E_FAIL, u"Нет диагностики");
    Recognize();
    ExpectOneReport("EOleException", "Нет диагностики");
    EXPECT_EQ(Shown(), previous);
    EXPECT_EQ(FileBytes(kExportName), previousExport);
    ExpectOnlyTheExport();
    ExpectNothingHeldBeyondStartUp();
}

TEST_F(ReportTest, ThreadCodePageIsWindows1251EvenWhenTheReportFailsRightAfterSettingIt) {
    Start();
    ASSERT_EQ(GetThreadCodePage(), CP_UTF8);
    fake.Script().Fail("RecognitionResult.Data", E_FAIL, u"Нет данных");
    Recognize();
    ExpectOneReport("EOleException", "Нет данных");
    EXPECT_EQ(GetThreadCodePage(), 1251u);
    EXPECT_EQ(GetThreadLocale(), 1049u);
}

// Every step of the report fails in turn, or hands out no object where one is
// needed. The text box and the export file show what the failure leaves: the
// export is opened, and cut to length 0, once the whole report but its
// closing line is in the text box, before any JSON is asked for; a failure
// before that leaves the earlier export, one after it an empty file.
constexpr int kUnchanged = -1;
constexpr int kWholeReport = 12;  // the lines of the full script's report but the closing one

struct StepCase {
    const char* name;
    const char* member;
    int nth;  // which of the member's calls in the report
    Fault fault;
    int linesKept;  // the first lines of the new report, or kUnchanged
    // The last call made, when it is not the faulty one.
    const char* lastMember = nullptr;
    int lastNth = 0;
    // What the report of a missing object names.
    const char* missing = nullptr;
};

static StepCase Fails(const char* name, const char* member, int nth, int linesKept) {
    return {name, member, nth, Fault::Fails, linesKept, nullptr, 0, nullptr};
}

// `lastMember`: the call after which the missing object is found missing.
static StepCase Missing(const char* name, const char* member, int nth, int linesKept, const char* missing,
                        const char* lastMember = nullptr, int lastNth = 0) {
    return {name, member, nth, Fault::ReturnsNull, linesKept, lastMember, lastNth, missing};
}

class ReportStepTest : public ReportTest, public testing::WithParamInterface<StepCase> {};

TEST_P(ReportStepTest, FaultEndsTheReportThereAndLeavesTheExportAsFarAsItGot) {
    const StepCase& step = GetParam();
    WriteBytes(kExportName, kEarlierExport);
    UseFullScript();
    Start();
    ShowEarlierText();
    InjectFault(step.fault, step.member, step.nth);

    Recognize();

    ASSERT_NO_FATAL_FAILURE(ExpectFaultReported(step.fault, step.missing));

    const char* lastMember = step.lastMember != nullptr ? step.lastMember : step.member;
    const int lastNth = step.lastMember != nullptr ? step.lastNth : step.nth;
    EXPECT_EQ(CallsSinceStartUp(), Joined(FileFlowCalls(), CallsUpTo(ReportCalls(2, 2), lastMember, lastNth)))
        << fake.Log().Text();

    if (step.linesKept == kUnchanged)
        EXPECT_EQ(Shown(), kEarlierLines);
    else
        EXPECT_EQ(Shown(), FirstLines(ReportOf(fake.Script()), static_cast<std::size_t>(step.linesKept)));

    if (step.linesKept == kWholeReport)
        EXPECT_EQ(FileBytes(kExportName), "") << "the export was opened, the JSON never came";
    else
        EXPECT_EQ(FileBytes(kExportName), kEarlierExport.View());
    ExpectOnlyTheExport();
    EXPECT_EQ(GetThreadCodePage(), 1251u);
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReportStepTest,
    testing::Values(
        Fails("Data", "RecognitionResult.Data", 1, kUnchanged), Fails("Fields", "RecognizedData.Fields", 1, kUnchanged),
        Fails("Diagnostics", "RecognitionResult.Diagnostics", 1, kUnchanged),
        Fails("FieldCount", "RecognizedFieldCollection.Count", 1, 1),
        Fails("FirstField", "RecognizedFieldCollection.Item", 1, 1),
        Fails("FirstFieldName", "RecognizedField.Name", 1, 1), Fails("FirstFieldValue", "RecognizedField.Value", 1, 1),
        Fails("SecondField", "RecognizedFieldCollection.Item", 2, 2),
        Fails("SecondFieldName", "RecognizedField.Name", 2, 2),
        Fails("SecondFieldValue", "RecognizedField.Value", 2, 2),
        Fails("Status", "RecognitionDiagnostics.Status", 1, 5), Fails("StatusName", "RecognitionStatus.Name", 1, 5),
        Fails("Message", "RecognitionDiagnostics.Message", 1, 6),
        Fails("ElapsedTime", "RecognitionDiagnostics.ElapsedTime", 1, 7),
        Fails("AllocatedMemory", "RecognitionDiagnostics.AllocatedMemory", 1, 8),
        Fails("Warnings", "RecognitionDiagnostics.Warnings", 1, 9),
        Fails("WarningCount", "RecognitionWarningCollection.Count", 1, 9),
        Fails("WarningsAgain", "RecognitionDiagnostics.Warnings", 2, 10),
        Fails("WarningCountAgain", "RecognitionWarningCollection.Count", 2, 10),
        Fails("WarningsForTheFirst", "RecognitionDiagnostics.Warnings", 3, 10),
        Fails("FirstWarning", "RecognitionWarningCollection.Item", 1, 10),
        Fails("FirstWarningCode", "RecognitionWarning.Code", 1, 10),
        Fails("FirstWarningCodeName", "WarningCode.Name", 1, 10),
        Fails("FirstWarningMessage", "RecognitionWarning.Message", 1, 10),
        Fails("WarningsForTheSecond", "RecognitionDiagnostics.Warnings", 4, 11),
        Fails("SecondWarning", "RecognitionWarningCollection.Item", 2, 11),
        Fails("SecondWarningCode", "RecognitionWarning.Code", 2, 11),
        Fails("SecondWarningCodeName", "WarningCode.Name", 2, 11),
        Fails("SecondWarningMessage", "RecognitionWarning.Message", 2, 11),
        Fails("FirstSerializer", "TescaroService.JsonSerializer", 1, kWholeReport),
        Fails("Options", "JsonSerializer.Options", 1, kWholeReport),
        Fails("OptionValue", "JsonOptions.Second", 1, kWholeReport),
        Fails("SecondSerializer", "TescaroService.JsonSerializer", 2, kWholeReport),
        Fails("Formats", "JsonSerializer.Formats", 1, kWholeReport),
        Fails("FormatValue", "JsonFormats.Second", 1, kWholeReport),
        Fails("FullData", "RecognitionResult.FullData", 1, kWholeReport),
        Fails("ThirdSerializer", "TescaroService.JsonSerializer", 3, kWholeReport),
        Fails("Serialize", "JsonSerializer.Serialize", 1, kWholeReport),
        // A missing object fails the step that needs it.
        Missing("NoData", "RecognitionResult.Data", 1, kUnchanged, "(Data)"),
        Missing("NoFields", "RecognizedData.Fields", 1, 1, "(Fields)", "RecognitionResult.Diagnostics", 1),
        Missing("NoDiagnostics", "RecognitionResult.Diagnostics", 1, 5, "(Diagnostics)", "RecognizedField.Value", 2),
        Missing("NoSecondField", "RecognizedFieldCollection.Item", 2, 2, "(Item)"),
        Missing("NoStatus", "RecognitionDiagnostics.Status", 1, 5, "(Status)"),
        Missing("NoWarnings", "RecognitionDiagnostics.Warnings", 1, 9, "(Warnings)"),
        Missing("NoWarningsAgain", "RecognitionDiagnostics.Warnings", 2, 10, "(Warnings)"),
        Missing("NoWarningsForTheSecond", "RecognitionDiagnostics.Warnings", 4, 11, "(Warnings)"),
        Missing("NoFirstWarning", "RecognitionWarningCollection.Item", 1, 10, "(Item)"),
        Missing("NoSecondWarningCode", "RecognitionWarning.Code", 2, 11, "(Code)"),
        Missing("NoSecondSerializer", "TescaroService.JsonSerializer", 2, kWholeReport, "(JsonSerializer)"),
        Missing("NoOptions", "JsonSerializer.Options", 1, kWholeReport, "(Options)"),
        Missing("NoFormats", "JsonSerializer.Formats", 1, kWholeReport, "(Formats)"),
        // The two values and the full data are only passed on, so Serialize is
        // the step that needs them: it fails before the serializer sees them.
        Missing("NoOptionValue", "JsonOptions.Second", 1, kWholeReport, "(Options.Second)",
                "TescaroService.JsonSerializer", 3),
        Missing("NoFormatValue", "JsonFormats.Second", 1, kWholeReport, "(Formats.Second)",
                "TescaroService.JsonSerializer", 3),
        Missing("NoFullData", "RecognitionResult.FullData", 1, kWholeReport, "(FullData)",
                "TescaroService.JsonSerializer", 3)),
    [](const auto& row) { return std::string(row.param.name); });

// The file steps after the opening: a write beyond the process's file size
// limit fails with the OS's error, and the file holds what reached it, the
// beginning of the text. The program ignores SIGXFSZ, so the limit never
// kills it.
namespace {

// Caps the size of files this process writes, for one scope. It caps nothing
// unless SIGXFSZ is ignored already, so a program that does not ignore it
// fails the test instead of ending the test run.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        struct sigaction action {};
        sigaction(SIGXFSZ, nullptr, &action);
        ignored_ = action.sa_handler == SIG_IGN;
        if (!ignored_) return;
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit capped = previous_;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap() {
        if (ignored_) setrlimit(RLIMIT_FSIZE, &previous_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

    bool SignalIgnored() const noexcept { return ignored_; }

private:
    bool ignored_ = false;
    rlimit previous_{};
};

constexpr rlim_t kCap = 4096;

}  // namespace

struct FileStepCase {
    const char* name;
    std::size_t jsonLength;  // ASCII characters of the JSON text
};

class ExportFileStepTest : public ReportTest, public testing::WithParamInterface<FileStepCase> {};

TEST_P(ExportFileStepTest, WriteBeyondTheSizeLimitIsReportedAndTheFileHoldsTheBeginning) {
    WriteBytes(kExportName, kEarlierExport);
    Start();
    fake.Script().json = std::u16string(GetParam().jsonLength, u'j');
    {
        const FileSizeCap cap(kCap);
        ASSERT_TRUE(cap.SignalIgnored()) << "SIGXFSZ would end the program";
        Recognize();
    }
    ExpectOneReport("EInOutError", EInOutError(EFBIG).Message());
    EXPECT_EQ(CallsSinceStartUp(), Joined(FileFlowCalls(), ReportCalls(2, 0)));
    EXPECT_EQ(Shown(), WithoutLast(ReportOf(fake.Script())));
    ExpectOnlyTheExport();
    EXPECT_EQ(FileBytes(kExportName), std::string(kCap, 'j'));
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(Steps, ExportFileStepTest,
                         testing::Values(
                             // Longer than the output buffer: written out while writing, the write fails.
                             FileStepCase{"Write", 256 * 1024},
                             // Held in the buffer until the close, which fails writing it out.
                             FileStepCase{"Close", 2 * kCap}),
                         [](const auto& row) { return std::string(row.param.name); });

// The export is the file of that name itself, opened in place: after a good
// export it is the same file, with its mode, owner and links, and a symbolic
// link stays a link to the file that received the text.
namespace {

struct FileIdentity {
    ino_t inode;
    mode_t mode;
    uid_t owner;
    nlink_t links;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const char* path) {
    struct stat status {};
    EXPECT_EQ(::stat(path, &status), 0) << path;
    return {status.st_ino, status.st_mode, status.st_uid, status.st_nlink};
}

}  // namespace

TEST_F(ReportTest, ExportKeepsTheFileItsModeOwnerAndLinks) {
    WriteBytes(kExportName, std::string(4096, 'x'));
    ASSERT_EQ(::chmod(kExportName, 0600), 0);
    ASSERT_EQ(::link(kExportName, "second-name.json"), 0);
    // Another owner, where the tests may give the file away.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(kExportName, 65534, 65534), 0);
    }
    const FileIdentity before = IdentityOf(kExportName);
    Start();
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(IdentityOf(kExportName), before);
    EXPECT_EQ(IdentityOf(kExportName).mode & 07777, 0600u);
    EXPECT_EQ(FileBytes("second-name.json"), "{\"fields\":[]}");
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{kExportName, "second-name.json"}));
}

TEST_F(ReportTest, ExportThroughASymbolicLinkWritesTheFileItNames) {
    WriteBytes("target.json", kEarlierExport);
    std::filesystem::create_symlink("target.json", kExportName);
    const FileIdentity target = IdentityOf("target.json");
    Start();
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_TRUE(std::filesystem::is_symlink(kExportName));
    EXPECT_EQ(std::filesystem::read_symlink(kExportName), "target.json");
    EXPECT_EQ(IdentityOf("target.json"), target);
    EXPECT_EQ(FileBytes("target.json"), "{\"fields\":[]}");
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{kExportName, "target.json"}));
}

// The opening fails with the OS's error before any JSON is asked for, and
// leaves what stands under the name as it was.
namespace {

// While it lives, the calling thread works without CAP_DAC_OVERRIDE, so that
// a file's permissions bind it even when the tests run as root.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace

struct OpenFailureCase {
    const char* name;
    bool folder;  // "RecognizedData.json" is a folder with a file in it; else a write-protected file
    int error;
};

class ExportOpenTest : public ReportTest, public testing::WithParamInterface<OpenFailureCase> {};

TEST_P(ExportOpenTest, FailsBeforeAnyJsonIsAskedFor) {
    if (GetParam().folder) {
        std::filesystem::create_directory(kExportName);
        WriteBytes(std::string(kExportName) + "/inside", "kept");
    } else {
        WriteBytes(kExportName, kEarlierExport);
        ASSERT_EQ(::chmod(kExportName, 0444), 0);
    }
    Start();
    {
        const WithoutPermissionOverride asAnyUser;
        if (!GetParam().folder) {
            const int probe = ::open(kExportName, O_WRONLY | O_CLOEXEC);
            if (probe >= 0) {
                ::close(probe);
                GTEST_SKIP() << "this process writes files that are write-protected";
            }
        }
        Recognize();
    }
    ExpectOneReport("EInOutError", EInOutError(GetParam().error).Message());
    EXPECT_EQ(CallsSinceStartUp(),
              Joined(FileFlowCalls(), CallsUpTo(ReportCalls(2, 0), "RecognitionWarningCollection.Count", 1)));
    EXPECT_EQ(fake.Log().Count("TescaroService.JsonSerializer"), 0);
    EXPECT_EQ(Shown(), WithoutLast(ReportOf(fake.Script())));
    ExpectOnlyTheExport();
    if (GetParam().folder) {
        EXPECT_TRUE(std::filesystem::is_directory(kExportName));
        EXPECT_EQ(FileBytes(std::string(kExportName) + "/inside"), "kept");
    } else {
        EXPECT_EQ(FileBytes(kExportName), kEarlierExport.View());
    }
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(Names, ExportOpenTest,
                         testing::Values(OpenFailureCase{"Folder", true, EISDIR},
                                         OpenFailureCase{"WriteProtectedFile", false, EACCES}),
                         [](const auto& row) { return std::string(row.param.name); });

// A folder where no file can be made: the open fails before any JSON is asked for.
struct UnwritableFolderCase {
    const char* name;
    const char* folder;  // nullptr: a folder of our own, removed once we are in it
};

class UnwritableFolderTest : public ReportTest, public testing::WithParamInterface<UnwritableFolderCase> {};

TEST_P(UnwritableFolderTest, OpenFailsBeforeTheSerializerIsAskedFor) {
    Start();
    if (GetParam().folder == nullptr) {
        const auto gone = std::filesystem::current_path() / "gone";
        std::filesystem::create_directory(gone);
        std::filesystem::current_path(gone);
        std::filesystem::remove(gone);
    } else {
        std::filesystem::current_path(GetParam().folder);
    }
    // What the OS answers to making a file here.
    const int probe = ::open(".probe", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int error = errno;
    if (probe >= 0) {
        ::close(probe);
        ::unlink(".probe");
        GTEST_SKIP() << GetParam().folder << " is writable here";
    }

    Recognize();
    ExpectOneReport("EInOutError", EInOutError(error).Message());
    EXPECT_EQ(CallsSinceStartUp(),
              Joined(FileFlowCalls(), CallsUpTo(ReportCalls(2, 0), "RecognitionWarningCollection.Count", 1)));
    EXPECT_EQ(fake.Log().Count("TescaroService.JsonSerializer"), 0);
    EXPECT_EQ(Shown(), WithoutLast(ReportOf(fake.Script())));
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableFolderTest,
                         testing::Values(UnwritableFolderCase{"Removed", nullptr},
                                         UnwritableFolderCase{"Sysfs", "/sys"},
                                         UnwritableFolderCase{"Procfs", "/proc"}),
                         [](const auto& row) { return std::string(row.param.name); });
