// "Отсканировать и распознать" with SANE's pnm device serving the specimen,
// through the real service (its TESCARO_SCANNER_IMAGE setting names the file).

#include "tests/e2e/EndToEndFixture.h"

using ScanEndToEnd = EndToEndFixture;

TEST_F(ScanEndToEnd, ScanningTheServedSpecimenGivesTheFullReport) {
    StartProgram();
    ASSERT_TRUE(reports.empty()) << ReportText();
    QTest::mouseClick(Form1->ScanAndRecognizeButton, Qt::LeftButton);
    ASSERT_TRUE(reports.empty()) << ReportText();
    ExpectSpecimenReport(MemoLines());
    ExpectSpecimenJson(ExportedJson());
}
