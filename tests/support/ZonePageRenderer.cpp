#include "tests/support/ZonePageRenderer.h"

#include "Damage.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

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
    const char* words[] = {"ПАСПОРТ",
                           "Фамилия",
                           "IVANOVA",
                           "Имя",
                           "ANNA",
                           "Дата рождения 12.03.1985",
                           "Место рождения ГОР. МОСКВА",
                           "Пол ЖЕН.",
                           "Код подразделения 770-001"};
    double y = 108;
    for (const char* word : words) {
        painter.drawText(QPointF(Px(42, dpi), Px(y, dpi)), QString::fromUtf8(word));
        y += 5;
    }
    painter.setPen(QPen(QColor(120, 120, 160), std::max(1.0, Px(0.3, dpi))));
    painter.drawLine(QPointF(Px(4, dpi), Px(88, dpi)), QPointF(Px(121, dpi), Px(88, dpi)));
    painter.drawText(QPointF(Px(30, dpi), Px(40, dpi)), QString::fromUtf8("РОССИЙСКАЯ ФЕДЕРАЦИЯ"));
}

// The zone's centre on the page as drawn, in pixels: the pivot of its turn.
QPointF ZoneCentre(std::size_t lineCount, std::size_t longest, const PageOptions& options) {
    const double lines = static_cast<double>(std::max<std::size_t>(lineCount, 1));
    return {Px(options.zoneLeftMm + static_cast<double>(longest) * 2.54 / 2, options.dpi),
            Px(options.zoneTopMm + (lines - 1) * options.lineSpacingMm / 2 + 1.2, options.dpi)};
}

std::size_t Longest(const std::vector<std::string>& lines) {
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    return longest == 0 ? 44 : longest;
}

constexpr QColor kPaper(236, 232, 228);
constexpr QColor kInk(20, 20, 20);

QImage DrawPage(const std::vector<std::string>& lines, const PageOptions& options) {
    Application();
    const int width = static_cast<int>(std::lround(Px(options.pageWidthMm, options.dpi)));
    const int height = static_cast<int>(std::lround(Px(options.pageHeightMm, options.dpi)));
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(kPaper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Turned about the zone's centre, so that a turned zone stays on the page.
    const QPointF pivot = ZoneCentre(lines.size(), Longest(lines), options);
    painter.translate(pivot);
    painter.rotate(options.angleDegrees);
    painter.translate(-pivot);
    if (options.clutter) DrawClutter(painter, options);
    const double pitch = options.dpi / 10.0;
    const double em = pitch / kAdvanceEm;
    const double capHeight = 0.70 * em;
    const double firstBaseline = Px(options.zoneTopMm, options.dpi) + capHeight;
    if (!options.textAbove.empty()) {
        // Ordinary print as tall as the zone's capitals (DejaVu Sans capitals are 0.73 em).
        QFont font("DejaVu Sans");
        font.setPixelSize(std::max(4, static_cast<int>(std::lround(capHeight / 0.73))));
        painter.setFont(font);
        painter.setPen(kInk);
        painter.drawText(
            QPointF(Px(options.zoneLeftMm, options.dpi), firstBaseline - Px(options.textAboveMm, options.dpi)),
            QString::fromStdString(options.textAbove));
    }
    // A 100 px font scaled to the pitch, each character at its own cell so the pitch is exact.
    QFont font(OcrFamily());
    font.setPixelSize(100);
    font.setHintingPreference(QFont::PreferNoHinting);
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const double baseline = firstBaseline + static_cast<double>(line) * Px(options.lineSpacingMm, options.dpi);
        for (std::size_t k = 0; k < lines[line].size(); ++k) {
            painter.save();
            painter.translate(Px(options.zoneLeftMm, options.dpi) + static_cast<double>(k) * pitch, baseline);
            painter.scale(em / 100, em / 100);
            QPainterPath glyph;
            glyph.addText(QPointF(0, 0), font, QString(QChar(lines[line][k])));
            painter.fillPath(glyph, kInk);
            painter.restore();
        }
    }
    painter.end();
    return image;
}

// Where the zone's ink lies in the image as drawn (after the print's turn),
// with a little room around it.
QRect InkArea(std::size_t lineCount, std::size_t longest, const PageOptions& options) {
    const double lines = static_cast<double>(std::max<std::size_t>(lineCount, 1));
    const double margin = Px(1.5, options.dpi);
    const QRectF zone(QPointF(Px(options.zoneLeftMm, options.dpi), Px(options.zoneTopMm, options.dpi)),
                      QPointF(Px(options.zoneLeftMm + static_cast<double>(longest) * 2.54, options.dpi),
                              Px(options.zoneTopMm + (lines - 1) * options.lineSpacingMm + 2.4, options.dpi)));
    const QPointF pivot = ZoneCentre(lineCount, longest, options);
    QTransform turn;
    turn.translate(pivot.x(), pivot.y());
    turn.rotate(options.angleDegrees);
    turn.translate(-pivot.x(), -pivot.y());
    return turn.mapRect(zone.adjusted(-margin, -margin, margin, margin)).toAlignedRect();
}

// The page as a camera held off to the left sees it: the right edge shorter
// than the left by `amount`, and a little nearer.
QTransform Foreshortening(QSize size, double amount) {
    const auto w = static_cast<double>(size.width() - 1), h = static_cast<double>(size.height() - 1);
    const double inset = amount / 2 * h;
    QTransform warp;
    if (!QTransform::quadToQuad(QPolygonF{{0, 0}, {w, 0}, {w, h}, {0, h}},
                                QPolygonF{{0, 0}, {w * 0.95, inset}, {w * 0.95, h - inset}, {0, h}}, warp))
        throw std::runtime_error("projective warp failed");
    return warp;
}

// The harm of the options, with the page generator's damage models, in the
// order a capture does it: the ink, the camera's view, light and glare, the
// lens, the sensor; then the quarter turns and the JPEG round trip.
PixPtr Finish(const QImage& drawn, const QRect& inkArea, const QPointF& zoneCentre, const PageOptions& options) {
    QImage image = drawn.convertToFormat(QImage::Format_RGB32);
    if (options.securityPrint) {
        const double margin = Px(1.5, options.dpi);
        const QRectF zone = QRectF(inkArea).adjusted(margin, margin, -margin, -margin);
        samples::SecurityPrint print;
        print.area =
            zone.adjusted(-Px(6, options.dpi), -Px(2.5, options.dpi), Px(6, options.dpi), Px(2.5, options.dpi));
        print.colour = QColor(172, 172, 180);
        print.lineWidthPx = Px(0.1, options.dpi);
        print.periodPx = Px(0.6, options.dpi);
        print.amplitudePx = Px(0.8, options.dpi);
        print.wavelengthPx = Px(8, options.dpi);
        print.families = 2;
        print.microtextHeightPx = Px(0.5, options.dpi);
        print.microtextColour = QColor(100, 100, 108);
        print.lineSpacingPx = Px(options.lineSpacingMm, options.dpi);
        print.capitalsPx = Px(2.4, options.dpi);
        if (options.printTouchingLineStarts) {
            print.touchingWidthPx = Px(2.5, options.dpi);
            print.touchingColour = QColor(70, 70, 70);
        }
        samples::Random random(options.seed);
        samples::PrintSecurityBackground(image, zone, print, random);
    }
    if (options.inkWeight != 0) {
        // One-sided, so that strokes change by the radius: heavy ink spreads, thin ink stops short.
        const int radius = std::max(1, static_cast<int>(std::lround(std::abs(options.inkWeight))));
        samples::Morphology(image, inkArea, radius, options.inkWeight > 0, true);
    }
    if (options.perspective != 0)
        image = samples::Project(image, Foreshortening(image.size(), options.perspective), image.size(), kPaper);
    if (options.glare > 0) {
        // A band about 8 mm wide, steep across the zone's lines, through its centre.
        const double sigma = Px(4, options.dpi);
        samples::GlareBand(image, samples::Glare{zoneCentre, -0.35, 0.5 * sigma, 2 * sigma, options.glare});
    }
    if (options.unevenLight) {
        // Darkest at the top left (0.45 of the light), a bright spot low on the right.
        const double w = image.width(), h = image.height();
        samples::UnevenLight(image, samples::Lighting{std::atan2(-h, -w), QPointF(0.8 * w, 0.8 * h), 0.55});
    }
    if (options.blurSigma > 0) samples::Blur(image, options.blurSigma);
    if (options.noiseSigma > 0) {
        samples::Random random(options.seed);
        samples::AddNoise(image, random, options.noiseSigma);
    }
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (options.jpegQuality > 0) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!grey.save(&buffer, "JPG", options.jpegQuality)) throw std::runtime_error("JPEG encoding failed");
        if (!grey.loadFromData(bytes, "JPG")) throw std::runtime_error("JPEG decoding failed");
        grey = grey.convertToFormat(QImage::Format_Grayscale8);
    }
    const int width = grey.width(), height = grey.height();
    PixPtr pix(pixCreate(width, height, 8));
    for (int y = 0; y < height; ++y) {
        const uchar* row = grey.constScanLine(y);
        l_uint32* line = pixGetData(pix.get()) + y * pixGetWpl(pix.get());
        for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, row[x]);
    }
    if (options.quarterTurns % 4 != 0) pix.reset(pixRotateOrth(pix.get(), ((options.quarterTurns % 4) + 4) % 4));
    return pix;
}

}  // namespace

PixPtr RenderZonePage(const std::vector<std::string>& lines, const PageOptions& options) {
    return Finish(DrawPage(lines, options), InkArea(lines.size(), Longest(lines), options),
                  ZoneCentre(lines.size(), Longest(lines), options), options);
}

PixPtr RenderZonePage(const std::string& upperLine, const std::string& lowerLine, const PageOptions& options) {
    return RenderZonePage(std::vector<std::string>{upperLine, lowerLine}, options);
}

PixPtr RenderPageWithoutZone(const PageOptions& options) {
    return Finish(DrawPage({}, options), InkArea(2, 44, options), ZoneCentre(2, 44, options), options);
}

PagePoint TurnedPoint(PagePoint drawn, const PageOptions& options) {
    const double width = std::round(Px(options.pageWidthMm, options.dpi)),
                 height = std::round(Px(options.pageHeightMm, options.dpi));
    switch (((options.quarterTurns % 4) + 4) % 4) {
        case 1: return {height - 1 - drawn.y, drawn.x};
        case 2: return {width - 1 - drawn.x, height - 1 - drawn.y};
        case 3: return {drawn.y, width - 1 - drawn.x};
        default: return drawn;
    }
}

ZoneText MakeZoneText(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](std::string_view from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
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

namespace tescaro::testing {

std::vector<std::string> MakeZoneLines(int lines, int length, unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](std::string_view from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", any = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<std::string> out;
    for (int line = 0; line < lines; ++line) {
        std::string text;
        if (line == 0) {
            text = lines == 3 ? "I<UTO" : "V<UTO";
            while (static_cast<int>(text.size()) < length - 6) text += pick(any);
        } else if (line == lines - 1) {
            // A name line: letters, the two-filler separator, fillers to the end.
            for (int i = 0; i < 3 + static_cast<int>(random() % 8); ++i) text += pick(letters);
            text += "<<";
            for (int i = 0; i < 3 + static_cast<int>(random() % 8); ++i) text += pick(letters);
        } else {
            for (int i = 0; i < length - 8; ++i) text += pick(any);
        }
        text.resize(static_cast<std::size_t>(length), '<');
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace tescaro::testing
