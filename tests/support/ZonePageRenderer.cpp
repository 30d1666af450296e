#include "tests/support/ZonePageRenderer.h"

#include "sdk/reader/ImageFile.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace tescaro::testing {
namespace {

constexpr const char* kFontFile = "/usr/share/fonts/opentype/ocr-b/OCRB.otf";
constexpr double kAdvanceEm = 0.723;  // OCR-B advance per em

QGuiApplication& Application() {
    static int argc = 1;
    static char name[] = "zone-page-renderer";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's own globals may already be gone.
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    return *application;
}

QString OcrFamily() {
    Application();
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(kFontFile);
        if (id < 0) throw std::runtime_error(std::string("cannot load ") + kFontFile);
        return QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

double Px(double mm, double dpi) { return mm * dpi / 25.4; }

void DrawClutter(QPainter& painter, const PageOptions& options) {
    const double dpi = options.dpi;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(90, 90, 90));
    painter.drawRect(QRectF(Px(6, dpi), Px(104, dpi), Px(30, dpi), Px(38, dpi)));  // the photo
    QFont font("DejaVu Sans");
    font.setPixelSize(std::max(6, static_cast<int>(Px(3.0, dpi))));
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 60));
    const char* words[] = {"ПАСПОРТ", "Фамилия", "IVANOVA", "Имя", "ANNA", "Дата рождения 12.03.1985",
                           "Место рождения ГОР. МОСКВА", "Пол ЖЕН.", "Код подразделения 770-001"};
    double y = 108;
    for (const char* word : words) {
        painter.drawText(QPointF(Px(42, dpi), Px(y, dpi)), QString::fromUtf8(word));
        y += 5;
    }
    painter.setPen(QPen(QColor(120, 120, 160), std::max(1.0, Px(0.3, dpi))));
    painter.drawLine(QPointF(Px(4, dpi), Px(88, dpi)), QPointF(Px(121, dpi), Px(88, dpi)));
    painter.drawText(QPointF(Px(30, dpi), Px(40, dpi)), QString::fromUtf8("РОССИЙСКАЯ ФЕДЕРАЦИЯ"));
}

QImage DrawPage(const std::string* upper, const std::string* lower, const PageOptions& options) {
    Application();
    const int width = static_cast<int>(std::lround(Px(options.pageWidthMm, options.dpi)));
    const int height = static_cast<int>(std::lround(Px(options.pageHeightMm, options.dpi)));
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(QColor(236, 232, 228));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Turned about the zone's centre, so that a turned zone stays on the page.
    const QPointF pivot(Px(options.zoneLeftMm + 55.9, options.dpi), Px(options.zoneTopMm + options.lineSpacingMm / 2 + 1, options.dpi));
    painter.translate(pivot);
    painter.rotate(options.angleDegrees);
    painter.translate(-pivot);
    if (options.clutter) DrawClutter(painter, options);
    if (upper != nullptr && lower != nullptr) {
        // A 100 px font scaled to the pitch, each character at its own cell so the pitch is exact.
        const double pitch = options.dpi / 10.0;
        const double em = pitch / kAdvanceEm;
        QFont font(OcrFamily());
        font.setPixelSize(100);
        font.setHintingPreference(QFont::PreferNoHinting);
        painter.setFont(font);
        painter.setPen(QColor(20, 20, 20));
        const double capHeight = 0.70 * em;
        const double firstBaseline = Px(options.zoneTopMm, options.dpi) + capHeight;
        const std::string* lines[] = {upper, lower};
        for (int line = 0; line < 2; ++line) {
            const double baseline = firstBaseline + line * Px(options.lineSpacingMm, options.dpi);
            for (std::size_t k = 0; k < lines[line]->size(); ++k) {
                painter.save();
                painter.translate(Px(options.zoneLeftMm, options.dpi) + static_cast<double>(k) * pitch, baseline);
                painter.scale(em / 100, em / 100);
                painter.drawText(QPointF(0, 0), QString(QChar((*lines[line])[k])));
                painter.restore();
            }
        }
    }
    painter.end();
    return image;
}

void Degrade(std::vector<float>& pixels, int width, int height, const PageOptions& options) {
    if (options.unevenLight) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double gradient = 0.45 + 0.55 * (static_cast<double>(x) / width * 0.6 + static_cast<double>(y) / height * 0.4);
                const double dx = x - width * 0.3, dy = y - height * 0.85;
                const double shadow = 1 - 0.35 * std::exp(-(dx * dx + dy * dy) / (2.0 * width * width * 0.04));
                pixels[static_cast<std::size_t>(y * width + x)] *= static_cast<float>(gradient * shadow);
            }
    }
    if (options.blurSigma > 0) {
        const int radius = static_cast<int>(std::ceil(3 * options.blurSigma));
        std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += kernel[static_cast<std::size_t>(i + radius)] = static_cast<float>(std::exp(-i * i / (2 * options.blurSigma * options.blurSigma)));
        for (float& k : kernel) k /= sum;
        std::vector<float> temp(pixels.size());
        for (int pass = 0; pass < 2; ++pass) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    float acc = 0;
                    for (int i = -radius; i <= radius; ++i) {
                        const int xx = pass == 0 ? std::clamp(x + i, 0, width - 1) : x;
                        const int yy = pass == 1 ? std::clamp(y + i, 0, height - 1) : y;
                        acc += kernel[static_cast<std::size_t>(i + radius)] * pixels[static_cast<std::size_t>(yy * width + xx)];
                    }
                    temp[static_cast<std::size_t>(y * width + x)] = acc;
                }
            pixels.swap(temp);
        }
    }
    if (options.noiseSigma > 0) {
        std::mt19937 random(options.seed);
        std::normal_distribution<float> noise(0.f, static_cast<float>(options.noiseSigma));
        for (float& p : pixels) p += noise(random);
    }
}

PixPtr Finish(const QImage& image, const PageOptions& options) {
    const int width = image.width(), height = image.height();
    std::vector<float> pixels(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y * width + x)] = row[x];
    }
    Degrade(pixels, width, height, options);
    PixPtr pix(pixCreate(width, height, 8));
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v = std::clamp(pixels[static_cast<std::size_t>(y * width + x)], 0.f, 255.f);
            SET_DATA_BYTE(data + y * wpl, x, static_cast<l_uint8>(std::lround(v)));
        }
    if (options.jpegQuality > 0) {
        l_uint8* bytes = nullptr;
        size_t size = 0;
        if (pixWriteMemJpeg(&bytes, &size, pix.get(), options.jpegQuality, 0) != 0) throw std::runtime_error("JPEG encoding failed");
        std::unique_ptr<l_uint8, void (*)(void*)> owned(bytes, lept_free);
        return reader::LoadImageMemory(owned.get(), size);
    }
    return pix;
}

}  // namespace

PixPtr RenderZonePage(const std::string& upperLine, const std::string& lowerLine, const PageOptions& options) {
    return Finish(DrawPage(&upperLine, &lowerLine, options), options);
}

PixPtr RenderPageWithoutZone(const PageOptions& options) { return Finish(DrawPage(nullptr, nullptr, options), options); }

ZoneText MakeZoneText(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](std::string_view from) { return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)]; };
    const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = "0123456789";
    const std::string_view any = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ZoneText text;
    text.upper = seed % 2 ? "PNRUS" : "P<UTO";
    const auto name = [&](int length) {
        for (int i = 0; i < length; ++i) text.upper += (seed % 2 && i % 3 == 2) ? pick(any) : pick(letters);
    };
    name(4 + static_cast<int>(random() % 9));
    text.upper += "<<";
    name(3 + static_cast<int>(random() % 7));
    text.upper += '<';
    name(static_cast<int>(random() % 12));
    text.upper.resize(44, '<');
    for (int i = 0; i < 9; ++i) text.lower += pick(any);
    text.lower += pick(digits);
    text.lower += "RUS";
    for (int i = 0; i < 7; ++i) text.lower += pick(digits);
    text.lower += pick("MF");
    for (int i = 0; i < 7; ++i) text.lower += seed % 2 ? '<' : pick(digits);
    for (int i = 0; i < 14; ++i) text.lower += i < 12 ? pick(any) : '<';
    text.lower += pick(digits);
    text.lower += pick(digits);
    text.lower.resize(44, '<');
    return text;
}

}  // namespace tescaro::testing
