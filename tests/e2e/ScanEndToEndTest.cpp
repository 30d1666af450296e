// "Отсканировать и распознать" with SANE's pnm device serving the specimen,
// through the real service (its TESCARO_SCANNER_IMAGE setting names the file).

#include "tests/e2e/EndToEndFixture.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using ScanEndToEnd = EndToEndFixture;

TEST_F(ScanEndToEnd, ScanningTheServedSpecimenGivesTheFullReport) {
    StartProgram();
    ASSERT_TRUE(reports.empty()) << ReportText();
    QTest::mouseClick(Form1->ScanAndRecognizeButton, Qt::LeftButton);
    ASSERT_TRUE(reports.empty()) << ReportText();
    ExpectSpecimenReport(MemoLines());
    ExpectSpecimenJson(ExportedJson());
}

// "Утилита сканирования": the service's utility opens over the window, finds
// the device serving the specimen, scans it into its preview, and closes.
TEST_F(ScanEndToEnd, ScanningUtilityScansTheServedSpecimen) {
    StartProgram();
    ASSERT_TRUE(reports.empty()) << ReportText();
    bool opened = false, scanned = false;
    QString status;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) return;  // the click then never returns and the test times out
        opened = true;
        auto* devices = dialog->findChild<QListWidget*>("deviceList");
        auto* scan = dialog->findChild<QPushButton*>("scanButton");
        auto* preview = dialog->findChild<QLabel*>("preview");
        if (devices != nullptr && scan != nullptr && preview != nullptr && devices->count() > 0) {
            devices->setCurrentRow(0);
            scan->click();  // scans on this thread, serving events
            scanned = !preview->pixmap().isNull();
        }
        if (auto* label = dialog->findChild<QLabel*>("statusLabel")) status = label->text();
        SaveScreenshotIfAsked(dialog, "scanning-utility.png");
        if (auto* close = dialog->findChild<QPushButton*>("closeButton")) close->click();
    });
    QTest::mouseClick(Form1->ScannerToolButton, Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(scanned) << status.toStdString();
    EXPECT_TRUE(reports.empty()) << ReportText();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
