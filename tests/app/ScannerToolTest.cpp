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
    EXPECT_EQ(CallsSince(mark), CallsUpTo(kToolCalls, step.member, 1)) << fake.Log().Text();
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
                    ToolStepCase{"NoUtility", "ScannerService.ScannerTool", Fault::ReturnsNull, "(ScannerTool)"},
                    ToolStepCase{"NoSettingsFactory", "TescaroService.SettingsFactory", Fault::ReturnsNull,
                                 "(SettingsFactory)"},
                    ToolStepCase{"NoSettingsSource", "SettingsFactory.ToolSettingsSource", Fault::ReturnsNull,
                                 "(ToolSettingsSource)"},
                    ToolStepCase{"NoSettings", "ToolSettingsSource.Settings", Fault::ReturnsNull, "(Settings)"}),
    [](const auto& row) { return std::string(row.param.name); });
