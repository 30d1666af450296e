// "Утилита сканирования": the utility's calls, what a failure at each step
// leaves, and that the window and the export are not touched.

#include "tests/app/FlowFixture.h"

using namespace flow_testing;

namespace {

const CallList kToolCalls{"ScannerService.ScannerTool", "TescaroService.SettingsFactory",
                          "SettingsFactory.ToolSettingsSource", "ToolSettingsSource.Settings",
                          "ScannerTool.Run(ToolSettings#1)"};

}  // namespace

class ScannerToolTest : public FlowFixture {
protected:
    void RunTool() { Click(Form1->ScannerToolButton); }

    // A report and a line typed after it, and its export.
    void ShowAReport() {
        Click(Form1->RecognizeFromFileButton);
        ASSERT_TRUE(reports.empty());
        Form1->ResultMemo->appendPlainText(QStringLiteral("дописано пользователем"));
    }
};

TEST_F(ScannerToolTest, RunMakesTheFiveCallsAndReleasesTheFactoryItAskedFor) {
    Start();
    ShowAReport();
    const QString text = Form1->ResultMemo->toPlainText();
    const std::string exported = FileBytes(kExportName);
    const auto mark = fake.Log().Mark();

    RunTool();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    // The only release the fake logs here is that of the settings factory,
    // a service of the root asked for anew.
    EXPECT_EQ(fake.Log().Since(mark), Joined(kToolCalls, {"SettingsFactory.FinalRelease"})) << fake.Log().Text();
    EXPECT_EQ(Form1->ResultMemo->toPlainText(), text);
    EXPECT_EQ(FileBytes(kExportName), exported);
    ExpectOnlyTheExport();
    ExpectNothingHeldBeyondStartUp();
}

TEST_F(ScannerToolTest, SecondRunAsksForEverythingAgain) {
    Start();
    RunTool();
    const auto mark = fake.Log().Mark();
    RunTool();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(CallsSince(mark), (CallList{"ScannerService.ScannerTool", "TescaroService.SettingsFactory",
                                          "SettingsFactory.ToolSettingsSource", "ToolSettingsSource.Settings",
                                          "ScannerTool.Run(ToolSettings#2)"}));
    EXPECT_EQ(fake.Log().Detailed().back(), "SettingsFactory#3.FinalRelease");  // #1 is the stored one
    ExpectNothingHeldBeyondStartUp();
}

TEST_F(ScannerToolTest, FailingUtilityLeavesADisconnectedComponentDisconnected) {
    Start();
    Unit1::Connection().Service->Disconnect();
    TakeHoldings();  // the component no longer holds the service's root
    const int instances = fake.CreateInstanceCount();
    fake.Script().Fail("ScannerService.ScannerTool", E_FAIL, u"Утилита не установлена");
    RunTool();
    ExpectOneReport("EOleException", "Утилита не установлена");
    EXPECT_EQ(CallsSinceStartUp(), CallList{"ScannerService.ScannerTool"});
    EXPECT_FALSE(Unit1::Connection().Service->IsConnected());
    EXPECT_EQ(fake.CreateInstanceCount(), instances);
    ExpectNothingHeldBeyondStartUp();
}

TEST_F(ScannerToolTest, UnreachableServiceFailsAfterTheUtilityWithoutRunningIt) {
    Start();
    Unit1::Connection().Service->Disconnect();
    fake.RevokeAll();
    TakeHoldings();
    RunTool();
    ExpectOneReport("EOleSysError", "Class not registered");
    EXPECT_EQ(CallsSinceStartUp(), CallList{"ScannerService.ScannerTool"});
    ExpectNothingHeldBeyondStartUp();
}

// Each step fails, or hands out no object, in turn.
struct ToolStepCase {
    const char* name;
    const char* member;
    Fault fault;
    const char* missing;  // what the report of a missing object names
    // The last call made, when it is not the faulty one: the step that needs
    // the missing object comes later.
    const char* lastCall = nullptr;
};

class ToolStepTest : public ScannerToolTest, public testing::WithParamInterface<ToolStepCase> {};

TEST_P(ToolStepTest, RunEndsThereAndTheWindowStaysAsItWas) {
    const ToolStepCase& step = GetParam();
    Start();
    ShowAReport();
    const QString text = Form1->ResultMemo->toPlainText();
    const std::string exported = FileBytes(kExportName);
    InjectFault(step.fault, step.member);
    const auto mark = fake.Log().Mark();

    RunTool();
    ASSERT_NO_FATAL_FAILURE(ExpectFaultReported(step.fault, step.missing));
    EXPECT_EQ(CallsSince(mark), CallsUpTo(kToolCalls, step.lastCall != nullptr ? step.lastCall : step.member, 1))
        << fake.Log().Text();
    EXPECT_EQ(Form1->ResultMemo->toPlainText(), text);
    EXPECT_EQ(FileBytes(kExportName), exported);
    EXPECT_TRUE(Unit1::Connection().ScannerService && Unit1::Connection().SettingsFactory);
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ToolStepTest,
    testing::Values(ToolStepCase{"ScannerTool", "ScannerService.ScannerTool", Fault::Fails, nullptr},
                    ToolStepCase{"SettingsFactory", "TescaroService.SettingsFactory", Fault::Fails, nullptr},
                    ToolStepCase{"ToolSettingsSource", "SettingsFactory.ToolSettingsSource", Fault::Fails, nullptr},
                    ToolStepCase{"Settings", "ToolSettingsSource.Settings", Fault::Fails, nullptr},
                    ToolStepCase{"Run", "ScannerTool.Run", Fault::Fails, nullptr},
                    // The utility is first needed by Run: its settings are fetched first.
                    ToolStepCase{"NoUtility", "ScannerService.ScannerTool", Fault::ReturnsNull, "(ScannerTool)",
                                 "ToolSettingsSource.Settings"},
                    ToolStepCase{"NoSettingsFactory", "TescaroService.SettingsFactory", Fault::ReturnsNull,
                                 "(SettingsFactory)"},
                    ToolStepCase{"NoSettingsSource", "SettingsFactory.ToolSettingsSource", Fault::ReturnsNull,
                                 "(ToolSettingsSource)"},
                    ToolStepCase{"NoSettings", "ToolSettingsSource.Settings", Fault::ReturnsNull, "(Settings)"}),
    [](const auto& row) { return std::string(row.param.name); });

// The settings factory, the settings source, the utility settings and the
// utility are released in this order once the run ends, however it ends.
struct ToolReleaseCase {
    const char* name;
    const char* member;  // goes wrong as `fault` says, or nullptr
    Fault fault;
    CallList releases;
};

class ToolReleaseTest : public ScannerToolTest, public testing::WithParamInterface<ToolReleaseCase> {};

TEST_P(ToolReleaseTest, RunHoldsWhatItTookUntilItEnds) {
    fake.Script().logEveryFinalRelease = true;
    Start();
    if (GetParam().member != nullptr) InjectFault(GetParam().fault, GetParam().member);
    const auto mark = fake.Log().Mark();
    RunTool();
    EXPECT_EQ(reports.size(), GetParam().member != nullptr ? 1u : 0u);
    const Releases releases =
        FinalReleasesSince(mark, {"SettingsFactory", "ToolSettingsSource", "ToolSettings", "ScannerTool"});
    EXPECT_EQ(releases.beforeLastCall, CallList{}) << fake.Log().Text();
    EXPECT_EQ(releases.afterLastCall, GetParam().releases);
    ExpectNothingHeldBeyondStartUp();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ToolReleaseTest,
    testing::Values(ToolReleaseCase{"Success",
                                    nullptr,
                                    Fault::Fails,
                                    {"SettingsFactory#2.FinalRelease", "ToolSettingsSource#1.FinalRelease",
                                     "ToolSettings#1.FinalRelease", "ScannerTool#1.FinalRelease"}},
                    ToolReleaseCase{"RunFails",
                                    "ScannerTool.Run",
                                    Fault::Fails,
                                    {"SettingsFactory#2.FinalRelease", "ToolSettingsSource#1.FinalRelease",
                                     "ToolSettings#1.FinalRelease", "ScannerTool#1.FinalRelease"}},
                    ToolReleaseCase{"NoUtility",
                                    "ScannerService.ScannerTool",
                                    Fault::ReturnsNull,
                                    {"SettingsFactory#2.FinalRelease", "ToolSettingsSource#1.FinalRelease",
                                     "ToolSettings#1.FinalRelease"}}),
    [](const auto& row) { return std::string(row.param.name); });
