// "Открыть и распознать": the file flow's calls, what a failure at each step
// leaves, and how the typed file name reaches the loader.

#include "platform/locale/Win1251Literal.h"
#include "tests/app/FlowFixture.h"

using namespace flow_testing;

class RecognizeFromFileTest : public FlowFixture {
protected:
    void Recognize() { Click(Form1->RecognizeFromFileButton); }
    void Type(std::u16string_view text) {
        Form1->FileNameEdit->setText(QString::fromStdU16String(std::u16string(text)));
    }
};

TEST_F(RecognizeFromFileTest, SuccessfulRunMakesTheSixCallsThenTheReport) {
    Start();
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(CallsSinceStartUp(), Joined(FileFlowCalls(), ReportCalls(2, 0))) << fake.Log().Text();
    EXPECT_EQ(Shown(), ReportOf(fake.Script()));
    EXPECT_EQ(FileBytes(kExportName), "{\"fields\":[]}");
    ExpectNothingHeldBeyondStartUp();
    // The stored references are used, not fetched again.
    EXPECT_EQ(fake.Log().Count("TescaroService.ImageLoader"), 1);
    EXPECT_EQ(fake.Log().Count("TescaroService.Recognizer"), 1);
    EXPECT_EQ(fake.Log().Count("TescaroService.SettingsFactory"), 1);
}

TEST_F(RecognizeFromFileTest, TwoRunsAskForTheCatalogueTwiceAndShareNothing) {
    Start();
    Recognize();
    const auto second = fake.Log().Mark();
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(CallsSince(second), Joined(FileFlowCalls("\"RussianPassport.jpg\"", 2), ReportCalls(2, 0, 2)))
        << fake.Log().Text();
    EXPECT_EQ(fake.Log().Count("TescaroService.PresetCatalog"), 2);
    EXPECT_EQ(Shown(), ReportOf(fake.Script()));
    ExpectNothingHeldBeyondStartUp();
}

// Each SDK step of the flow fails, or hands out no object, after a good run:
// the previous report and its export stay as they were.
struct FileStepCase {
    const char* name;
    const char* member;
    Fault fault;
    const char* missing;  // what the report of a missing object names
    // The last call made, when it is not the faulty one: the step that
    // needs the missing object comes later.
    const char* lastCall;
};

class FileFlowStepTest : public RecognizeFromFileTest, public testing::WithParamInterface<FileStepCase> {};

TEST_P(FileFlowStepTest, RunEndsAtTheStepAndLeavesThePreviousReport) {
    const FileStepCase& step = GetParam();
    Start();
    fake.Script().json = u"{\"первый\":1}";
    Recognize();
    ASSERT_TRUE(reports.empty());
    const Lines previousReport = Shown();
    const std::string previousExport = FileBytes(kExportName);

    fake.Script().fields = {{u"Другое", u"ПОЛЕ"}};
    fake.Script().json = u"{\"второй\":2}";
    InjectFault(step.fault, step.member);
    const auto mark = fake.Log().Mark();
    Recognize();

    ASSERT_NO_FATAL_FAILURE(ExpectFaultReported(step.fault, step.missing));
    EXPECT_EQ(CallsSince(mark), CallsUpTo(FileFlowCalls("\"RussianPassport.jpg\"", 2),
                                          step.lastCall != nullptr ? step.lastCall : step.member, 1))
        << fake.Log().Text();
    EXPECT_EQ(Shown(), previousReport);
    EXPECT_EQ(FileBytes(kExportName), previousExport);
    ExpectOnlyTheExport();
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FileFlowStepTest,
    testing::Values(
        FileStepCase{"PresetCatalog", "TescaroService.PresetCatalog", Fault::Fails, nullptr, nullptr},
        FileStepCase{"Group", "PresetCatalog.Group", Fault::Fails, nullptr, nullptr},
        FileStepCase{"Preset", "PresetGroup.Preset", Fault::Fails, nullptr, nullptr},
        FileStepCase{"Settings", "SettingsFactory.CreateRecognitionSettings", Fault::Fails, nullptr, nullptr},
        FileStepCase{"LoadFromFile", "ImageLoader.LoadFromFile", Fault::Fails, nullptr, nullptr},
        FileStepCase{"Recognize", "Recognizer.Recognize", Fault::Fails, nullptr, nullptr},
        FileStepCase{"NoCatalogue", "TescaroService.PresetCatalog", Fault::ReturnsNull, "(PresetCatalog)", nullptr},
        FileStepCase{"NoGroup", "PresetCatalog.Group", Fault::ReturnsNull, "(Group)", nullptr},
        FileStepCase{"NoPreset", "PresetGroup.Preset", Fault::ReturnsNull, "(Preset)", nullptr},
        FileStepCase{"NoSettings", "SettingsFactory.CreateRecognitionSettings", Fault::ReturnsNull,
                     "(CreateRecognitionSettings)", "ImageLoader.LoadFromFile"},
        FileStepCase{"NoImage", "ImageLoader.LoadFromFile", Fault::ReturnsNull, "(LoadFromFile)", nullptr},
        FileStepCase{"NoResult", "Recognizer.Recognize", Fault::ReturnsNull, "результат распознавания", nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// A stored reference that start-up did not obtain (the service handed out
// none) fails the step that needs it.
class MissingStoredReferenceTest : public RecognizeFromFileTest,
                                   public testing::WithParamInterface<StoredReferenceCase> {};

TEST_P(MissingStoredReferenceTest, StepThatNeedsItFails) {
    ASSERT_NO_FATAL_FAILURE(StartWithoutStoredReference(GetParam().startUpMember));
    Recognize();
    ASSERT_NO_FATAL_FAILURE(ExpectFaultReported(Fault::ReturnsNull, GetParam().missing));
    EXPECT_EQ(CallsSinceStartUp(), CallsUpTo(FileFlowCalls(), GetParam().lastCall, 1)) << fake.Log().Text();
    EXPECT_EQ(Shown(), Lines{kTypedText});
    EXPECT_TRUE(DirectoryEntries().empty());
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(References, MissingStoredReferenceTest,
                         testing::Values(StoredReferenceCase{"SettingsFactory", "TescaroService.SettingsFactory",
                                                             "PresetGroup.Preset", "(SettingsFactory)"},
                                         StoredReferenceCase{"ImageLoader", "TescaroService.ImageLoader",
                                                             "SettingsFactory.CreateRecognitionSettings",
                                                             "(ImageLoader)"},
                                         StoredReferenceCase{"Recognizer", "TescaroService.Recognizer",
                                                             "ImageLoader.LoadFromFile", "(Recognizer)"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(RecognizeFromFileTest, UnreachableServiceFailsAtTheCatalogueBeforeAnyOtherCall) {
    Start();
    Form1->ResultMemo->setPlainText(QStringLiteral("набрано"));
    Unit1::Connection().Service->Disconnect();
    fake.RevokeAll();
    TakeHoldings();  // the component no longer holds the service's root
    Recognize();
    ExpectOneReport("EOleSysError", "Class not registered");
    EXPECT_EQ(CallsSinceStartUp(), CallList{});
    EXPECT_EQ(Shown(), Lines{u"набрано"});
    ExpectNothingHeldBeyondStartUp();
}

// The typed name reaches LoadFromFile as typed, converted with the code page
// of the window's thread at the click.
struct FileNameCase {
    const char* name;
    bool afterAReport;  // a report has set Windows-1251 before the click
    std::u16string typed;
    std::string loaded;  // the argument of LoadFromFile as the log shows it (UTF-8)
};

class FileNameTest : public RecognizeFromFileTest, public testing::WithParamInterface<FileNameCase> {};

TEST_P(FileNameTest, ReachesTheLoader) {
    Start();
    if (GetParam().afterAReport) {
        Recognize();
        ASSERT_EQ(GetThreadCodePage(), 1251u);
    } else {
        ASSERT_EQ(GetThreadCodePage(), CP_UTF8);
    }
    Type(GetParam().typed);
    Recognize();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    const CallList loads = fake.Log().Matching("ImageLoader.LoadFromFile");
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.back(), "ImageLoader.LoadFromFile(\"" + GetParam().loaded + "\")");
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameTest,
    testing::Values(FileNameCase{"BlanksKept", false, u"  паспорт.jpg  ", "  паспорт.jpg  "},
                    FileNameCase{"EmptyIsAnEmptyString", false, u"", ""},
                    FileNameCase{"RelativeNameLeftRelative", false, u"../снимки/a.jpg", "../снимки/a.jpg"},
                    FileNameCase{"NonAsciiBeforeAnyReportThroughUtf8", false, u"паспорт中é.jpg", "паспорт中é.jpg"},
                    FileNameCase{"NonAsciiAfterAReportThroughWindows1251", true, u"паспорт中é.jpg", "паспорт?e.jpg"},
                    FileNameCase{"CyrillicAfterAReport", true, u"Паспорт Ёлкина.jpg", "Паспорт Ёлкина.jpg"},
                    FileNameCase{"EmptyAfterAReport", true, u"", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Everything a run takes is held until the run ends, the report included, and
// released then in the reverse order of taking, on every way out.
struct FileReleaseCase {
    const char* name;
    const char* failing;  // the member that fails, or nullptr
    CallList releases;
};

class FileFlowReleaseTest : public RecognizeFromFileTest, public testing::WithParamInterface<FileReleaseCase> {};

TEST_P(FileFlowReleaseTest, RunHoldsWhatItTookUntilItEnds) {
    fake.Script().logEveryFinalRelease = true;
    Start();
    if (GetParam().failing != nullptr) fake.Script().Fail(GetParam().failing, E_FAIL, kStepFailure);
    const auto mark = fake.Log().Mark();
    Recognize();
    EXPECT_EQ(reports.size(), GetParam().failing != nullptr ? 1u : 0u);
    const Releases releases = FinalReleasesSince(
        mark, {"PresetCatalog", "PresetGroup", "Preset", "RecognitionSettings", "Image", "RecognitionResult"});
    EXPECT_EQ(releases.beforeLastCall, CallList{}) << fake.Log().Text();
    EXPECT_EQ(releases.afterLastCall, GetParam().releases);
    ExpectNothingHeldBeyondStartUp();
}

namespace {
const CallList kSettingsReleases{"RecognitionSettings#1.FinalRelease", "Preset#1.FinalRelease",
                                 "PresetGroup#1.FinalRelease", "PresetCatalog#1.FinalRelease"};
const CallList kRunReleases = Joined({"RecognitionResult#1.FinalRelease", "Image#1.FinalRelease"}, kSettingsReleases);
}  // namespace

INSTANTIATE_TEST_SUITE_P(Runs, FileFlowReleaseTest,
                         testing::Values(FileReleaseCase{"Success", nullptr, kRunReleases},
                                         FileReleaseCase{"LoadFromFileFails", "ImageLoader.LoadFromFile",
                                                         kSettingsReleases},
                                         FileReleaseCase{"SerializeFails", "JsonSerializer.Serialize", kRunReleases}),
                         [](const auto& row) { return std::string(row.param.name); });
