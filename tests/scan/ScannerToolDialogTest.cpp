// The scanning utility driven under the offscreen platform, on the test device.

#include "sdk/scan/ScannerToolDialog.h"
#include "tests/scan/TestDevice.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tescaro::scan;

namespace {

template <typename T>
T* Child(QWidget* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!widget) qFatal("the utility has no widget named %s", name);
    return widget;
}

int RowOf(QListWidget* list, const QString& device) {
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toString() == device) return row;
    return -1;
}

// The options every scan of the test device starts from (see TestDevice.h).
std::vector<std::pair<std::string, std::string>> TestDeviceOptions(
    std::vector<std::pair<std::string, std::string>> extra = {}) {
    return testing::TestDeviceRequest(300, ScanMode::Color, std::move(extra)).extraOptions;
}

// The process's scanning engine, every request starting from TestDeviceOptions().
class TestDeviceScanning final : public ScanningService {
public:
    std::vector<DeviceInfo> FindDevices(unsigned kindMask) override { return SessionScanning().FindDevices(kindMask); }
    ScanOutcome Scan(const ScanRequest& request, const ProgressCallback& progress) override {
        ScanRequest withOptions = request;
        withOptions.extraOptions = TestDeviceOptions(request.extraOptions);
        return SessionScanning().Scan(withOptions, progress);
    }
    std::string DisplayName(const DeviceInfo& device) override { return SessionScanning().DisplayName(device); }
};

}  // namespace

class ScannerToolDialogTest : public QObject {
    Q_OBJECT
private slots:
    void scansPreviewsSavesAndCloses_data();
    void scansPreviewsSavesAndCloses();
    void closingDuringAScanCancelsItAndTheUiStaysResponsive();
    void runReturnsWhenTheDialogCloses();
    void failedScanIsShownAndNothingCanBeSaved();
};

void ScannerToolDialogTest::scansPreviewsSavesAndCloses_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("file");
    QTest::newRow("colour as PNG") << static_cast<int>(ScanMode::Color) << 100 << QStringLiteral("page.png");
    QTest::newRow("grey as JPEG") << static_cast<int>(ScanMode::Gray) << 150 << QStringLiteral("page.jpg");
    QTest::newRow("line art as JPEG") << static_cast<int>(ScanMode::LineArt) << 100 << QStringLiteral("page.jpeg");
}

void ScannerToolDialogTest::scansPreviewsSavesAndCloses() {
    QFETCH(int, mode);
    QFETCH(int, dpi);
    QFETCH(QString, file);
    ScannerToolDialog dialog(ToolSettings{}, SessionScanning());
    dialog.SetExtraDeviceOptions(TestDeviceOptions());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto* devices = Child<QListWidget>(&dialog, "deviceList");
    const int row = RowOf(devices, QString::fromLatin1(testing::kTestDevice));
    QVERIFY(row >= 0);
    QCOMPARE(devices->item(row)->text(), QStringLiteral("Тестовое устройство SANE (test:0)"));
    devices->setCurrentRow(row);
    auto* resolution = Child<QSpinBox>(&dialog, "resolutionBox");
    QCOMPARE(resolution->value(), 300);  // from the settings
    resolution->setValue(dpi);
    auto* modes = Child<QComboBox>(&dialog, "modeBox");
    modes->setCurrentIndex(modes->findData(mode));
    auto* save = Child<QPushButton>(&dialog, "saveButton");
    QVERIFY(!save->isEnabled());

    Child<QPushButton>(&dialog, "scanButton")->click();

    QVERIFY2(dialog.Page() != nullptr, qPrintable(Child<QLabel>(&dialog, "statusLabel")->text()));
    QCOMPARE(pixGetWidth(dialog.Page()), testing::TestPagePixels(80, dpi));
    auto* progress = Child<QProgressBar>(&dialog, "progressBar");
    QCOMPARE(progress->value(), progress->maximum());
    const QLabel* preview = Child<QLabel>(&dialog, "preview");
    QVERIFY(!preview->pixmap().isNull());
    QVERIFY(preview->pixmap().width() <= preview->width());
    QVERIFY(save->isEnabled());

    QTemporaryDir folder;
    const QString path = folder.filePath(file);
    dialog.SetFileChooser([&](QWidget*) { return path; });
    save->click();
    tescaro::PixPtr saved(pixRead(QFile::encodeName(path).constData()));
    QVERIFY2(saved != nullptr, qPrintable(Child<QLabel>(&dialog, "statusLabel")->text()));
    QCOMPARE(pixGetWidth(saved.get()), pixGetWidth(dialog.Page()));
    QCOMPARE(pixGetHeight(saved.get()), pixGetHeight(dialog.Page()));
    l_int32 format = IFF_UNKNOWN;
    findFileFormat(QFile::encodeName(path).constData(), &format);
    QCOMPARE(format, file.endsWith(QLatin1String(".png")) ? IFF_PNG : IFF_JFIF_JPEG);

    Child<QPushButton>(&dialog, "closeButton")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Rejected));
}

void ScannerToolDialogTest::closingDuringAScanCancelsItAndTheUiStaysResponsive() {
    ScannerToolDialog dialog(ToolSettings{}, SessionScanning());
    // Small reads, each after a pause: the page takes many of them and some
    // time, and the window is served in between (without the pause an idle
    // machine could deliver the whole page between two turns of the loop).
    dialog.SetExtraDeviceOptions(TestDeviceOptions(
        {{"read-limit", "yes"}, {"read-limit-size", "2048"}, {"read-delay", "yes"}, {"read-delay-duration", "1000"}}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* devices = Child<QListWidget>(&dialog, "deviceList");
    devices->setCurrentRow(RowOf(devices, QString::fromLatin1(testing::kTestDevice)));

    bool timerRanDuringScan = false;
    QString buttonTextDuringScan;
    int progressDuringScan = -1;
    // Runs at every turn of the event loop inside the scan until the bar has
    // moved, then closes the window mid-page.
    QTimer watcher;
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, &dialog, [&] {
        timerRanDuringScan = true;
        progressDuringScan = Child<QProgressBar>(&dialog, "progressBar")->value();
        if (progressDuringScan <= 0) return;
        watcher.stop();
        buttonTextDuringScan = Child<QPushButton>(&dialog, "scanButton")->text();
        Child<QPushButton>(&dialog, "closeButton")->click();
    });
    watcher.start();
    Child<QPushButton>(&dialog, "scanButton")->click();

    QVERIFY(timerRanDuringScan);
    QCOMPARE(buttonTextDuringScan, QStringLiteral("Остановить"));
    QVERIFY(progressDuringScan > 0 && progressDuringScan < 1000);
    QVERIFY(dialog.Page() == nullptr);
    QVERIFY(Child<QLabel>(&dialog, "statusLabel")->text().contains(QStringLiteral("отменено")));
    QVERIFY(!dialog.isVisible());  // closed once the scan had stopped
}

void ScannerToolDialogTest::runReturnsWhenTheDialogCloses() {
    // Run shows the window of the utility's module, which has classes of its
    // own: it is reached as a QDialog, by its widgets' names.
    bool scanned = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->inherits("tescaro::scan::ScannerToolDialog"))
            return;  // Run will then hang and the test times out: reported below
        auto* devices = Child<QListWidget>(dialog, "deviceList");
        devices->setCurrentRow(RowOf(devices, QString::fromLatin1(testing::kTestDevice)));
        QCOMPARE(Child<QSpinBox>(dialog, "resolutionBox")->value(), 75);
        Child<QPushButton>(dialog, "scanButton")->click();
        scanned = Child<QPushButton>(dialog, "saveButton")->isEnabled() &&
                  !Child<QLabel>(dialog, "preview")->pixmap().isNull();
        Child<QPushButton>(dialog, "closeButton")->click();
    });
    ToolSettings settings;
    settings.resolutionDpi = 75;
    settings.mode = ScanMode::Gray;
    TestDeviceScanning scanning;
    RunScannerTool(settings, scanning);
    QVERIFY(scanned);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void ScannerToolDialogTest::failedScanIsShownAndNothingCanBeSaved() {
    ScannerToolDialog dialog(ToolSettings{}, SessionScanning());
    dialog.SetExtraDeviceOptions(TestDeviceOptions({{"read-return-value", "SANE_STATUS_JAMMED"}}));
    dialog.show();
    auto* devices = Child<QListWidget>(&dialog, "deviceList");
    devices->setCurrentRow(RowOf(devices, QString::fromLatin1(testing::kTestDevice)));
    Child<QPushButton>(&dialog, "scanButton")->click();
    QVERIFY(dialog.Page() == nullptr);
    QVERIFY(Child<QLabel>(&dialog, "statusLabel")->text().contains(QStringLiteral("застряла бумага")));
    QVERIFY(!Child<QPushButton>(&dialog, "saveButton")->isEnabled());
    QVERIFY(!dialog.SavePage(QStringLiteral("/nonexistent/never.png")));
    QVERIFY(Child<QPushButton>(&dialog, "scanButton")->isEnabled());
}

QTEST_MAIN(ScannerToolDialogTest)
#include "ScannerToolDialogTest.moc"
