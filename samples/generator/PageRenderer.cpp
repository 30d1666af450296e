#include "PageRenderer.h"

#include "sdk/mrz/Transliteration.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <stdexcept>

namespace tescaro::samples {
namespace {

constexpr double kPageWidthMm = 125;
constexpr double kPageHeightMm = 88;
// The zone's second baseline above the page's bottom edge, and its left edge.
constexpr double kZoneBottomBaselineMm = 6.2;
constexpr double kZoneLeftMm = (kPageWidthMm - 44 * kZonePitchMm) / 2;

QString LoadFamily(const char* path) {
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(path));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) throw std::runtime_error(std::string("cannot load the font file ") + path);
    return families.front();
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString DateText(const mrz::Date& date) {
    if (date.month == 0) return QString::number(date.year);
    if (date.day == 0) return QString("%1.%2").arg(date.month, 2, 10, QChar('0')).arg(date.year);
    return QString("%1.%2.%3").arg(date.day, 2, 10, QChar('0')).arg(date.month, 2, 10, QChar('0')).arg(date.year);
}

// Draws in millimetres on a page whose top-left corner is at `originMm`.
class Sheet {
public:
    Sheet(QPainter& painter, double pxPerMm, QPointF originMm, const QString& sans)
        : painter_(painter), pxPerMm_(pxPerMm), origin_(originMm), sans_(sans) {}

    double Px(double mm) const { return mm * pxPerMm_; }
    QPointF At(double xMm, double yMm) const { return {Px(origin_.x() + xMm), Px(origin_.y() + yMm)}; }
    QRectF Rect(double x, double y, double w, double h) const { return {At(x, y), QSizeF(Px(w), Px(h))}; }

    // Text whose capital letters are capMm high, on the baseline at yMm.
    void Text(double xMm, double baselineMm, double capMm, const QString& text, bool bold = false,
              QColor color = QColor(30, 30, 40), const QString& family = QString()) {
        QFont font(family.isEmpty() ? sans_ : family);
        font.setBold(bold);
        font.setPixelSize(100);
        const double cap = QFontMetricsF(font).capHeight();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(Px(capMm) * 100 / cap))));
        painter_.setFont(font);
        painter_.setPen(color);
        painter_.drawText(At(xMm, baselineMm), text);
    }

    void Label(double xMm, double baselineMm, const QString& text) {
        Text(xMm, baselineMm, 1.3, text, false, QColor(95, 80, 90));
    }
    void Value(double xMm, double baselineMm, const QString& text) { Text(xMm, baselineMm, 2.3, text, true); }

    void Photo(double x, double y, double w, double h) {
        painter_.setPen(QPen(QColor(120, 120, 130), Px(0.2)));
        painter_.setBrush(QColor(196, 202, 210));
        painter_.drawRect(Rect(x, y, w, h));
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(QColor(120, 126, 138));
        painter_.drawEllipse(Rect(x + w * 0.3, y + h * 0.15, w * 0.4, h * 0.42));
        QPainterPath shoulders;
        shoulders.moveTo(At(x + w * 0.08, y + h));
        shoulders.cubicTo(At(x + w * 0.1, y + h * 0.62), At(x + w * 0.9, y + h * 0.62), At(x + w * 0.92, y + h));
        shoulders.closeSubpath();
        painter_.drawPath(shoulders);
    }

    // Wavy security lines over a region, faint, left clear where the zone goes.
    void Guilloche(double height, QColor color, double phase, double width = kPageWidthMm) {
        painter_.setPen(QPen(color, Px(0.12)));
        painter_.setBrush(Qt::NoBrush);
        for (int k = 0; k < 26; ++k) {
            QPainterPath path;
            const double base = 3 + k * (height - 6) / 25;
            for (int i = 0; i <= 250; ++i) {
                const double x = i * width / 250;
                const double y = base + 1.6 * std::sin(x * 0.21 + k * 0.7 + phase) + 0.8 * std::sin(x * 0.057 + k);
                if (i == 0)
                    path.moveTo(At(x, y));
                else
                    path.lineTo(At(x, y));
            }
            painter_.drawPath(path);
        }
    }

    // Series and number printed upright along the right edge, as on the internal passport.
    void EdgeNumber(const QString& text, double yCenterMm) {
        painter_.save();
        painter_.translate(At(kPageWidthMm - 3.2, yCenterMm));
        painter_.rotate(-90);
        QFont font(sans_);
        font.setBold(true);
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(Px(3.6)))));
        font.setLetterSpacing(QFont::PercentageSpacing, 115);
        painter_.setFont(font);
        painter_.setPen(QColor(196, 38, 44));
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        painter_.drawText(QPointF(-width / 2, 0), text);
        painter_.restore();
    }

    // The zone: one glyph per 2.54 mm cell, capitals kZoneCharHeightMm high,
    // the last line's baseline `bottomBaselineMm` from the sheet's top and the
    // cells starting `leftMm` from its left edge. Returns the cells' box; with
    // `options.drawZone` false it only measures.
    QRectF Zone(const ZoneLines& lines, const QString& ocrFamily, double leftMm, double bottomBaselineMm,
                const PageOptions& options) {
        QFont font(ocrFamily);
        font.setPixelSize(200);
        const QFontMetricsF metrics(font);
        const double scale = Px(kZoneCharHeightMm) / metrics.capHeight();
        const double pitch = Px(kZonePitchMm);
        const double count = static_cast<double>(lines.size());
        const double topCapsMm = bottomBaselineMm - (count - 1) * kZoneLineSpacingMm - kZoneCharHeightMm;
        if (!options.textAboveZone.isEmpty())
            Text(leftMm, topCapsMm - options.textGapMm, options.textCapMm, options.textAboveZone, false,
                 QColor(40, 40, 52));
        painter_.setPen(QColor(20, 20, 24));
        painter_.setFont(font);
        for (std::size_t line = 0; options.drawZone && line < lines.size(); ++line) {
            const double baseline = bottomBaselineMm - (count - 1 - static_cast<double>(line)) * kZoneLineSpacingMm;
            for (std::size_t i = 0; i < lines[line].size(); ++i) {
                const QString glyph(QChar(lines[line][i]));
                const double advance = metrics.horizontalAdvance(glyph) * scale;
                const QPointF cell = At(leftMm, baseline) + QPointF(static_cast<double>(i) * pitch, 0);
                painter_.save();
                painter_.translate(cell.x() + (pitch - advance) / 2, cell.y());
                painter_.scale(scale, scale);
                painter_.drawText(QPointF(0, 0), glyph);
                painter_.restore();
            }
        }
        const double length = lines.empty() ? 0 : static_cast<double>(lines.front().size());
        return {At(leftMm, topCapsMm),
                QSizeF(length * pitch, Px((count - 1) * kZoneLineSpacingMm + kZoneCharHeightMm))};
    }

    QPainter& Painter() { return painter_; }

private:
    QPainter& painter_;
    double pxPerMm_;
    QPointF origin_;
    QString sans_;
};

QImage Blank(double widthMm, double heightMm, double dpi, QColor color) {
    const double pxPerMm = dpi / 25.4;
    QImage image(static_cast<int>(std::lround(widthMm * pxPerMm)), static_cast<int>(std::lround(heightMm * pxPerMm)),
                 QImage::Format_RGB32);
    image.fill(color);
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

}  // namespace

PageRenderer::PageRenderer(double dpi) : dpi_(dpi) {
    ocrFamily_ = LoadFamily("/usr/share/fonts/opentype/ocr-b/OCRB.otf");
    sansFamily_ = LoadFamily("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    sansBoldFamily_ = LoadFamily("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
}

RenderedPage PageRenderer::RenderTd3(const IcaoPage& page, const ZoneLines& zone, const PageOptions& options) const {
    const auto& data = page.data;
    RenderedPage out;
    out.image = Blank(kPageWidthMm, kPageHeightMm, dpi_, QColor(232, 240, 238));
    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Sheet sheet(painter, dpi_ / 25.4, {0, 0}, sansFamily_);
    sheet.Guilloche(68, QColor(190, 214, 210), 0.3);

    sheet.Text(40, 7, 2.4, "PASSPORT  ·  PASSEPORT", true, QColor(40, 60, 90));
    sheet.Text(40, 12, 1.8, Q(page.stateName), false, QColor(40, 60, 90));
    sheet.Photo(6, 17, 32, 41);

    auto zoneName = [](const std::string& name) {
        std::string text = mrz::LatinToZone(name);
        for (char& c : text)
            if (c == '<') c = ' ';
        return Q(text);
    };
    const QString surname = page.data.issuingState == "RUS" ? Q(data.surname).toUpper() + " / " + zoneName(data.surname)
                                                            : Q(data.surname).toUpper();
    const QString given = page.data.issuingState == "RUS"
                              ? Q(data.givenNames).toUpper() + " / " + zoneName(data.givenNames)
                              : Q(data.givenNames).toUpper();
    const double x = 44;
    sheet.Label(x, 18, "Type / Type");
    sheet.Value(x, 22, Q(data.documentCode));
    sheet.Label(x + 18, 18, "Code / Code");
    sheet.Value(x + 18, 22, Q(data.issuingState));
    sheet.Label(x + 40, 18, "Passport No. / No. du passeport");
    sheet.Value(x + 40, 22, Q(data.documentNumber));
    sheet.Label(x, 25.5, "Surname / Nom");
    sheet.Value(x, 29.5, surname);
    sheet.Label(x, 33, "Given names / Prénoms");
    sheet.Value(x, 37, given);
    sheet.Label(x, 40.5, "Nationality / Nationalité");
    sheet.Value(x, 44.5, Q(data.nationality));
    sheet.Label(x + 40, 40.5, "Sex / Sexe");
    sheet.Value(x + 40, 44.5, data.sex == '<' ? "X" : QString(QChar(data.sex)));
    sheet.Label(x, 48, "Date of birth / Date de naissance");
    sheet.Value(x, 52, DateText(data.birthDate));
    sheet.Label(x + 40, 48, "Place of birth / Lieu de naissance");
    sheet.Value(x + 40, 52, Q(page.birthPlace));
    sheet.Label(x, 55.5, "Date of issue / Date de délivrance");
    sheet.Value(x, 59.5, DateText(page.issueDate));
    sheet.Label(x + 40, 55.5, "Authority / Autorité");
    sheet.Value(x + 40, 59.5, Q(page.authority));
    sheet.Label(x, 63, "Date of expiry / Date d'expiration");
    sheet.Value(x, 67, DateText(data.expiryDate));

    out.zonePx = sheet.Zone(zone, ocrFamily_, kZoneLeftMm, kPageHeightMm - kZoneBottomBaselineMm, options);
    return out;
}

RenderedPage PageRenderer::RenderRussianSpread(const RussianPage& page, const ZoneLines& zone,
                                               const PageOptions& options) const {
    const auto& data = page.data;
    RenderedPage out;
    out.image = Blank(kPageWidthMm, 2 * kPageHeightMm, dpi_, QColor(245, 233, 230));
    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QString edge = Q(data.series.substr(0, 2) + " " + data.series.substr(2, 2) + " " + data.number);

    // The issuing page.
    {
        Sheet sheet(painter, dpi_ / 25.4, {0, 0}, sansFamily_);
        sheet.Guilloche(kPageHeightMm, QColor(232, 206, 204), 0.0);
        sheet.Text(34, 9, 2.2, "РОССИЙСКАЯ ФЕДЕРАЦИЯ", true, QColor(120, 60, 60));
        sheet.Label(8, 18, "Паспорт выдан");
        const QString authority = Q(page.authority);
        const auto split = authority.lastIndexOf(' ', 30);
        if (authority.size() > 34 && split > 0) {
            sheet.Value(8, 24, authority.left(split));
            sheet.Value(8, 29, authority.mid(split + 1));
        } else {
            sheet.Value(8, 24, authority);
        }
        sheet.Label(8, 38, "Дата выдачи");
        sheet.Value(8, 43, DateText(data.issueDate));
        sheet.Label(50, 38, "Код подразделения");
        sheet.Value(
            50, 43,
            Q(data.departmentCode.size() == 6 ? data.departmentCode.substr(0, 3) + "-" + data.departmentCode.substr(3)
                                              : data.departmentCode));
        sheet.Label(8, 56, "Личная подпись");
        QPainterPath signature;
        signature.moveTo(sheet.At(10, 68));
        signature.cubicTo(sheet.At(16, 58), sheet.At(20, 74), sheet.At(27, 63));
        signature.cubicTo(sheet.At(32, 57), sheet.At(34, 70), sheet.At(44, 64));
        painter.setPen(QPen(QColor(40, 50, 120), sheet.Px(0.35)));
        painter.drawPath(signature);
        sheet.EdgeNumber(edge, 44);
    }
    // The fold between the pages.
    {
        Sheet sheet(painter, dpi_ / 25.4, {0, 0}, sansFamily_);
        QLinearGradient fold(sheet.At(0, kPageHeightMm - 1.5), sheet.At(0, kPageHeightMm + 1.5));
        fold.setColorAt(0, QColor(245, 233, 230));
        fold.setColorAt(0.5, QColor(190, 175, 172));
        fold.setColorAt(1, QColor(245, 233, 230));
        painter.fillRect(sheet.Rect(0, kPageHeightMm - 1.5, kPageWidthMm, 3), fold);
    }
    // The personal-data page.
    Sheet sheet(painter, dpi_ / 25.4, {0, kPageHeightMm}, sansFamily_);
    sheet.Guilloche(68, QColor(232, 206, 204), 1.1);
    sheet.Photo(5, 12, 35, 45);
    const double x = 46;
    sheet.Label(x, 15, "Фамилия");
    sheet.Value(x, 20, Q(data.surname).toUpper());
    sheet.Label(x, 26, "Имя");
    sheet.Value(x, 31, Q(data.name).toUpper());
    sheet.Label(x, 37, "Отчество");
    sheet.Value(x, 42, Q(data.patronymic).toUpper());
    sheet.Label(x, 48, "Пол");
    sheet.Value(x, 53, data.sex == 'M' ? "МУЖ." : "ЖЕН.");
    sheet.Label(x + 20, 48, "Дата рождения");
    sheet.Value(x + 20, 53, DateText(data.birthDate));
    sheet.Label(x, 59, "Место рождения");
    sheet.Value(x, 64, Q(page.birthPlace));
    sheet.EdgeNumber(edge, 40);
    out.zonePx = sheet.Zone(zone, ocrFamily_, kZoneLeftMm, kPageHeightMm - kZoneBottomBaselineMm, options);
    return out;
}

RenderedPage PageRenderer::RenderCard(const IcaoPage& page, const ZoneLines& zone, bool td1,
                                      const PageOptions& options) const {
    const auto& data = page.data;
    const double width = td1 ? 85.6 : 105, height = td1 ? 54 : 74;
    RenderedPage out;
    out.image = Blank(width, height, dpi_, QColor(236, 236, 244));
    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Sheet sheet(painter, dpi_ / 25.4, {0, 0}, sansFamily_);
    sheet.Guilloche(height - 18, QColor(206, 210, 232), 0.6, width);
    const QColor title(50, 50, 110);
    if (td1) {
        // The back of an ID-1 card: the issuer's data above the three-line zone.
        sheet.Text(4, 5.5, 1.8, Q(page.stateName), true, title);
        sheet.Text(4, 9, 1.4, "IDENTITY CARD  ·  CARTE D'IDENTITÉ", false, title);
        sheet.Label(4, 14, "Place of birth / Lieu de naissance");
        sheet.Text(4, 17.5, 1.9, Q(page.birthPlace), true);
        sheet.Label(4, 21.5, "Date of issue / Date de délivrance");
        sheet.Text(4, 25, 1.9, DateText(page.issueDate), true);
        sheet.Label(38, 21.5, "Authority / Autorité");
        sheet.Text(38, 25, 1.6, Q(page.authority), true);
        // The chip's contact plate.
        painter.setPen(QPen(QColor(150, 130, 70), sheet.Px(0.15)));
        painter.setBrush(QColor(214, 190, 120));
        painter.drawRoundedRect(sheet.Rect(68, 5, 11, 9), sheet.Px(1.2), sheet.Px(1.2));
        out.zonePx = sheet.Zone(zone, ocrFamily_, (width - 30 * kZonePitchMm) / 2, height - 4.6, options);
        return out;
    }
    // The front of an ID-2 card: photo, data, the two-line zone.
    sheet.Text(30, 6, 2.0, Q(page.stateName), true, title);
    sheet.Text(30, 10, 1.5, "IDENTITY CARD  ·  CARTE D'IDENTITÉ", false, title);
    sheet.Photo(5, 12, 22, 29);
    const double x = 31;
    sheet.Label(x, 15, "Surname / Nom");
    sheet.Text(x, 18.5, 2.0, Q(data.surname).toUpper(), true);
    sheet.Label(x, 22, "Given names / Prénoms");
    sheet.Text(x, 25.5, 2.0, Q(data.givenNames).toUpper(), true);
    sheet.Label(x, 29, "Sex / Sexe");
    sheet.Text(x, 32.5, 2.0, data.sex == '<' ? "X" : QString(QChar(data.sex)), true);
    sheet.Label(x + 18, 29, "Nationality / Nationalité");
    sheet.Text(x + 18, 32.5, 2.0, Q(data.nationality), true);
    sheet.Label(x, 36, "Date of birth / Date de naissance");
    sheet.Text(x, 39.5, 2.0, DateText(data.birthDate), true);
    sheet.Label(x + 38, 36, "Card No. / No. de la carte");
    sheet.Text(x + 38, 39.5, 2.0, Q(data.documentNumber), true);
    sheet.Label(x, 43, "Date of expiry / Date d'expiration");
    sheet.Text(x, 46.5, 2.0, DateText(data.expiryDate), true);
    out.zonePx = sheet.Zone(zone, ocrFamily_, (width - 36 * kZonePitchMm) / 2, height - 5.6, options);
    return out;
}

RenderedPage PageRenderer::RenderVisa(const IcaoPage& page, const ZoneLines& zone, bool formatA,
                                      const PageOptions& options) const {
    const auto& data = page.data;
    RenderedPage out;
    // The passport's visa page, the sticker on it near its bottom edge.
    out.image = Blank(kPageWidthMm, kPageHeightMm, dpi_, QColor(236, 240, 230));
    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    {
        Sheet pageSheet(painter, dpi_ / 25.4, {0, 0}, sansFamily_);
        pageSheet.Guilloche(kPageHeightMm, QColor(214, 224, 204), 2.0);
    }
    const double width = formatA ? 120 : 105, height = formatA ? 80 : 74;
    const QPointF origin(formatA ? 2.5 : 12, kPageHeightMm - height - 4);
    Sheet sheet(painter, dpi_ / 25.4, origin, sansFamily_);
    painter.setPen(QPen(QColor(170, 160, 150), sheet.Px(0.15)));
    painter.setBrush(QColor(244, 236, 226));
    painter.drawRect(sheet.Rect(0, 0, width, height));
    sheet.Guilloche(height - 20, QColor(234, 212, 200), 0.9, width);
    const QColor title(110, 50, 60);
    sheet.Text(4, 6, 2.4, "VISA", true, title);
    sheet.Text(20, 6, 1.8, Q(page.stateName), false, title);
    sheet.Photo(4, 10, 24, 31);
    const double x = 32;
    // Columns spread over what the sticker leaves beside the photo.
    const double second = x + (width - x) * 0.4, third = x + (width - x) * 0.68;
    sheet.Label(x, 12, "Valid for / Valable pour");
    sheet.Text(x, 15.5, 1.9, "SCHENGENIA", true);
    sheet.Label(second, 12, "From / Du");
    sheet.Text(second, 15.5, 1.9, DateText(page.issueDate), true);
    sheet.Label(third, 12, "Until / Au");
    sheet.Text(third, 15.5, 1.9, DateText(data.expiryDate), true);
    sheet.Label(x, 20, "Type of visa / Type de visa");
    sheet.Text(x, 23.5, 1.9, Q(data.documentCode.substr(1)).isEmpty() ? "C" : Q(data.documentCode.substr(1)), true);
    sheet.Label(second, 20, "Number of entries");
    sheet.Text(second, 23.5, 1.9, "MULT", true);
    sheet.Label(x, 28, "Surname, name / Nom, prénoms");
    sheet.Text(x, 31.5, 1.9, Q(data.surname).toUpper() + ", " + Q(data.givenNames).toUpper(), true);
    sheet.Label(x, 36, "Passport number");
    sheet.Text(x, 39.5, 1.9, Q(data.documentNumber), true);
    sheet.Label(second, 36, "Issued in / Délivré à");
    sheet.Text(second, 39.5, 1.9, Q(page.authority), true);
    const int length = formatA ? 44 : 36;
    out.zonePx = sheet.Zone(zone, ocrFamily_, (width - length * kZonePitchMm) / 2, height - 5.2, options);
    return out;
}

}  // namespace tescaro::samples
