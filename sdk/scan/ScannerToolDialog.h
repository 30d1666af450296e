#pragma once
// The scanning utility's window.

#include "sdk/common/Pix.h"
#include "sdk/scan/ScanTypes.h"
#include "sdk/scan/ScannerTool.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace tescaro::scan {

// Lists the devices found (or says there are none), lets the user pick
// resolution and mode, scans a page with a progress bar, previews it and
// saves it as PNG or JPEG, scanning through `scanning` (which must outlive
// the window). Widgets carry object names for tests: deviceList,
// resolutionBox, modeBox, scanButton, progressBar, preview, statusLabel,
// saveButton, closeButton. The scan runs on this thread; the event loop is
// served between reads, and while a page is read the scan button cancels it.
class ScannerToolDialog : public QDialog {
    Q_OBJECT
public:
    ScannerToolDialog(const ToolSettings& settings, ScanningService& scanning, QWidget* parent = nullptr);
    ~ScannerToolDialog() override;

    // Asks for the file to save to; returns an empty string to give up. The
    // default shows a file dialog. Tests replace it.
    using FileChooser = std::function<QString(QWidget* parent)>;
    void SetFileChooser(FileChooser chooser);

    // Writes the last scanned page; the format follows the extension (.png,
    // .jpg, .jpeg; anything else gets PNG). False, with the reason in the
    // status line, when there is no page or writing fails.
    bool SavePage(const QString& path);

    // Device options set by name on every scan, as ScanRequest::extraOptions
    // (diagnostics and tests).
    void SetExtraDeviceOptions(std::vector<std::pair<std::string, std::string>> options);

    // The last scanned page, or null.
    PIX* Page() const { return page_.get(); }

public slots:
    void reject() override;

private slots:
    void ScanClicked();
    void SaveClicked();

private:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void FillDevices(unsigned kindMask);
    void SetScanning(bool scanning);
    bool OnProgress(double fraction);
    void ShowPreview();
    void ShowStatus(const QString& text, bool failure);

    QListWidget* deviceList_ = nullptr;
    QSpinBox* resolutionBox_ = nullptr;
    QComboBox* modeBox_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;

    ScanningService& scanning_;
    FileChooser chooseFile_;
    std::vector<std::pair<std::string, std::string>> extraOptions_;
    PixPtr page_;
    bool scanRunning_ = false;
    bool cancelRequested_ = false;
    bool closeAfterScan_ = false;
    qint64 lastEventPump_ = 0;
};

}  // namespace tescaro::scan
