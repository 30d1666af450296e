// "Открыть и распознать" on the bundled specimen, through the real service.

#include "tests/e2e/EndToEndFixture.h"

using RecognizeFileEndToEnd = EndToEndFixture;

TEST_F(RecognizeFileEndToEnd, SpecimenGivesItsFieldsAndTheJsonFile) {
    StartProgram();
    ASSERT_TRUE(reports.empty()) << ReportText();
    QTest::mouseClick(Form1->RecognizeFromFileButton, Qt::LeftButton);
    ASSERT_TRUE(reports.empty()) << ReportText();
    const auto lines = MemoLines();
    ExpectSpecimenReport(lines);
    ExpectSpecimenJson(ExportedJson());
    SaveScreenshotIfAsked(Form1, "window.png");
}

TEST_F(RecognizeFileEndToEnd, MissingFileIsReportedInRussianAndLeavesTheWindowAsItWas) {
    StartProgram();
    Form1->FileNameEdit->SetText("no-such-file.jpg");
    QTest::mouseClick(Form1->RecognizeFromFileButton, Qt::LeftButton);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].className, "EOleException");
    EXPECT_NE(reports[0].message.find("no-such-file.jpg"), std::string::npos) << reports[0].message;
    EXPECT_TRUE(MemoLines().empty());
    EXPECT_FALSE(std::filesystem::exists("RecognizedData.json"));
}
