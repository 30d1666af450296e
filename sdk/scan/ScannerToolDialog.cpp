#include "sdk/scan/ScannerToolDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>

namespace tescaro::scan {

namespace {

constexpr int kProgressSteps = 1000;

QImage ToImage(PIX* pix) {
    PixPtr rgb(pixConvertTo32(pix));
    if (!rgb) return {};
    const int width = pixGetWidth(rgb.get());
    const int height = pixGetHeight(rgb.get());
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    const l_uint32* data = pixGetData(rgb.get());
    const auto wpl = static_cast<std::size_t>(pixGetWpl(rgb.get()));
    for (int y = 0; y < height; ++y) {
        const l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            l_int32 r = 0, g = 0, b = 0;
            extractRGBValues(line[x], &r, &g, &b);
            out[x] = qRgb(r, g, b);
        }
    }
    return image;
}

QString DefaultChooser(QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить изображение"), QStringLiteral("scan.png"),
                                        QStringLiteral("Изображение PNG (*.png);;Изображение JPEG (*.jpg *.jpeg)"));
}

}  // namespace

ScannerToolDialog::ScannerToolDialog(const ToolSettings& settings, ScanningService& scanning, QWidget* parent)
    : QDialog(parent), scanning_(scanning), chooseFile_(DefaultChooser) {
    setWindowTitle(QStringLiteral("Утилита сканирования"));
    setModal(true);

    deviceList_ = new QListWidget(this);
    deviceList_->setObjectName(QStringLiteral("deviceList"));
    resolutionBox_ = new QSpinBox(this);
    resolutionBox_->setObjectName(QStringLiteral("resolutionBox"));
    resolutionBox_->setRange(50, 2400);
    resolutionBox_->setSingleStep(50);
    resolutionBox_->setSuffix(QStringLiteral(" dpi"));
    resolutionBox_->setValue(settings.resolutionDpi);
    modeBox_ = new QComboBox(this);
    modeBox_->setObjectName(QStringLiteral("modeBox"));
    modeBox_->addItem(QStringLiteral("Цветной"), static_cast<int>(ScanMode::Color));
    modeBox_->addItem(QStringLiteral("Оттенки серого"), static_cast<int>(ScanMode::Gray));
    modeBox_->addItem(QStringLiteral("Чёрно-белый"), static_cast<int>(ScanMode::LineArt));
    modeBox_->setCurrentIndex(modeBox_->findData(static_cast<int>(settings.mode)));
    scanButton_ = new QPushButton(QStringLiteral("Сканировать"), this);
    scanButton_->setObjectName(QStringLiteral("scanButton"));
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setRange(0, kProgressSteps);
    progressBar_->setValue(0);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setMinimumSize(320, 400);
    preview_->setFrameShape(QFrame::StyledPanel);
    preview_->setText(QStringLiteral("Здесь появится отсканированная страница"));
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setWordWrap(true);
    // A wrapped label in a column that ends in a stretch is given the height
    // of one line when the dialog is laid out, so a longer status would be cut:
    // room for three lines is kept from the start.
    statusLabel_->setMinimumHeight(statusLabel_->fontMetrics().lineSpacing() * 3);
    statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    saveButton_ = new QPushButton(QStringLiteral("Сохранить как…"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setEnabled(false);
    closeButton_ = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));

    auto* controls = new QVBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Сканеры:"), this));
    controls->addWidget(deviceList_);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Разрешение:"), resolutionBox_);
    form->addRow(QStringLiteral("Режим:"), modeBox_);
    controls->addLayout(form);
    controls->addWidget(scanButton_);
    controls->addWidget(progressBar_);
    controls->addWidget(statusLabel_);
    controls->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(controls, 1);
    top->addWidget(preview_, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton_);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    connect(scanButton_, &QPushButton::clicked, this, &ScannerToolDialog::ScanClicked);
    connect(saveButton_, &QPushButton::clicked, this, &ScannerToolDialog::SaveClicked);
    connect(closeButton_, &QPushButton::clicked, this, &ScannerToolDialog::reject);

    FillDevices(settings.kindMask);
}

ScannerToolDialog::~ScannerToolDialog() = default;

void ScannerToolDialog::SetFileChooser(FileChooser chooser) {
    chooseFile_ = chooser ? std::move(chooser) : FileChooser(DefaultChooser);
}

void ScannerToolDialog::SetExtraDeviceOptions(std::vector<std::pair<std::string, std::string>> options) {
    extraOptions_ = std::move(options);
}

void ScannerToolDialog::FillDevices(unsigned kindMask) {
    const std::vector<DeviceInfo> devices = scanning_.FindDevices(kindMask);
    for (const DeviceInfo& device : devices) {
        auto* item = new QListWidgetItem(QString::fromStdString(scanning_.DisplayName(device)), deviceList_);
        item->setData(Qt::UserRole, QString::fromStdString(device.name));
    }
    if (devices.empty()) {
        deviceList_->setEnabled(false);
        scanButton_->setEnabled(false);
        ShowStatus(QStringLiteral("Сканеры не найдены"), true);
    } else {
        deviceList_->setCurrentRow(0);
        ShowStatus(QStringLiteral("Найдено сканеров: %1").arg(devices.size()), false);
    }
}

void ScannerToolDialog::SetScanning(bool scanning) {
    scanRunning_ = scanning;
    deviceList_->setEnabled(!scanning);
    resolutionBox_->setEnabled(!scanning);
    modeBox_->setEnabled(!scanning);
    saveButton_->setEnabled(!scanning && page_ != nullptr);
    scanButton_->setText(scanning ? QStringLiteral("Остановить") : QStringLiteral("Сканировать"));
}

bool ScannerToolDialog::OnProgress(double fraction) {
    if (fraction < 0) {
        progressBar_->setRange(0, 0);  // length unknown: a busy indicator
    } else {
        progressBar_->setRange(0, kProgressSteps);
        progressBar_->setValue(static_cast<int>(fraction * kProgressSteps));
    }
    // Serve the window between reads, but not after every small block.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastEventPump_ >= 15) {
        lastEventPump_ = now;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return !cancelRequested_;
}

void ScannerToolDialog::ScanClicked() {
    if (scanRunning_) {  // the button cancels while a page is read
        cancelRequested_ = true;
        return;
    }
    QListWidgetItem* item = deviceList_->currentItem();
    if (!item) {
        ShowStatus(QStringLiteral("Выберите сканер."), true);
        return;
    }
    ScanRequest request;
    request.deviceName = item->data(Qt::UserRole).toString().toStdString();
    request.resolutionDpi = resolutionBox_->value();
    request.mode = static_cast<ScanMode>(modeBox_->currentData().toInt());
    request.extraOptions = extraOptions_;

    cancelRequested_ = false;
    progressBar_->setRange(0, kProgressSteps);
    progressBar_->setValue(0);
    ShowStatus(QStringLiteral("Идёт сканирование…"), false);
    SetScanning(true);
    ScanOutcome outcome;
    try {
        outcome = scanning_.Scan(request, [this](double f) { return OnProgress(f); });
    } catch (const std::exception&) {
        outcome.code = ScanStatusCode::NoMemory;
        outcome.message = "Недостаточно памяти для сканирования.";
    }
    progressBar_->setRange(0, kProgressSteps);
    if (outcome.code == ScanStatusCode::Success && outcome.image) {
        page_ = std::move(outcome.image);
        progressBar_->setValue(kProgressSteps);
        ShowPreview();
        ShowStatus(QString::fromStdString(outcome.message), false);
    } else {
        progressBar_->setValue(0);
        ShowStatus(QString::fromStdString(outcome.message), true);
    }
    SetScanning(false);
    if (closeAfterScan_) QDialog::reject();
}

void ScannerToolDialog::ShowPreview() {
    if (!page_) return;
    const QImage image = ToImage(page_.get());
    if (image.isNull()) {
        preview_->setText(QStringLiteral("Не удалось показать страницу"));
        return;
    }
    preview_->setPixmap(
        QPixmap::fromImage(image).scaled(preview_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ScannerToolDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (page_ && !scanRunning_) ShowPreview();
}

void ScannerToolDialog::SaveClicked() {
    if (!page_ || scanRunning_) return;
    const QString path = chooseFile_(this);
    if (path.isEmpty()) return;
    SavePage(path);
}

bool ScannerToolDialog::SavePage(const QString& path) {
    if (!page_) {
        ShowStatus(QStringLiteral("Нечего сохранять: страница ещё не отсканирована."), true);
        return false;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    // JPEG keeps grey and colour only.
    PixPtr converted;
    PIX* toWrite = page_.get();
    if (jpeg && pixGetDepth(toWrite) == 1) {
        converted.reset(pixConvertTo8(toWrite, 0));
        toWrite = converted.get();
    }
    const QByteArray file = QFile::encodeName(path);
    const bool ok = toWrite && pixWrite(file.constData(), toWrite, jpeg ? IFF_JFIF_JPEG : IFF_PNG) == 0;
    if (ok)
        ShowStatus(QStringLiteral("Страница сохранена в файл %1").arg(path), false);
    else
        ShowStatus(QStringLiteral("Не удалось сохранить страницу в файл %1").arg(path), true);
    return ok;
}

void ScannerToolDialog::ShowStatus(const QString& text, bool failure) {
    statusLabel_->setText(text);
    statusLabel_->setStyleSheet(failure ? QStringLiteral("color: #b00020;") : QString());
}

void ScannerToolDialog::reject() {
    // Closing while a page is read: stop the scan, close once it has ended.
    if (scanRunning_) {
        cancelRequested_ = true;
        closeAfterScan_ = true;
        return;
    }
    QDialog::reject();
}

void ScannerToolDialog::closeEvent(QCloseEvent* event) {
    if (scanRunning_) {
        cancelRequested_ = true;
        closeAfterScan_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace tescaro::scan
