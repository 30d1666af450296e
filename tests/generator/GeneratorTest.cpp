#include "Exif.h"
#include "Generate.h"
#include "sdk/mrz/Decoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>

namespace tescaro::samples {
namespace {

// Low resolution keeps rendering cheap; the checks do not depend on it.
constexpr double kDpi = 100;

const PageRenderer& Renderer() {
    static const PageRenderer renderer(kDpi);
    return renderer;
}

GeneratedPage Make(Format format, Degradation degradation, std::uint64_t seed) {
    return Generate(PageRequest{format, seed, kDpi, degradation, std::nullopt}, Renderer());
}

std::string Where(Format format, Degradation degradation, std::uint64_t seed) {
    return std::string(InfoOf(format).name) + "/" + std::string(DegradationName(degradation)) + "-" +
           std::to_string(seed);
}

// Seeds 24 and 26 give TD1 cards, seed 5 a TD2 card, whose document numbers
// spill into the optional data.
const std::uint64_t kGoldenSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 24, 26};

TEST(Generator, GoldenFieldsAreWhatTheZoneDecodesTo) {
    EXPECT_GT(Make(Format::Td1, Degradation::Clean, 24).fields.at("document_number").size(), 9u);
    EXPECT_GT(Make(Format::Td2, Degradation::Clean, 5).fields.at("document_number").size(), 9u);
    for (Format format : AllFormats()) {
        for (std::uint64_t seed : kGoldenSeeds) {
            const auto page = Make(format, Degradation::Clean, seed);
            SCOPED_TRACE(Where(format, Degradation::Clean, seed) + " " + page.zone[0] + " " + page.zone[1]);
            const auto decoded = mrz::DecodeLines(page.zone);
            ASSERT_EQ(decoded.status, mrz::Status::Success);
            ASSERT_TRUE(decoded.kind);
            EXPECT_EQ(mrz::DocumentKindName(*decoded.kind), InfoOf(format).documentKind);
            for (const auto& [key, value] : page.fields) {
                const auto* field = decoded.Find(key);
                ASSERT_NE(field, nullptr) << key;
                EXPECT_EQ(field->value, value) << key;
            }
            EXPECT_TRUE(page.successAllowed);
        }
    }
}

TEST(Generator, EveryFormatHasItsZoneShape) {
    for (Format format : AllFormats()) {
        const auto page = Make(format, Degradation::Clean, 3);
        const auto& info = InfoOf(format);
        ASSERT_EQ(page.zone.size(), static_cast<std::size_t>(info.lines)) << info.name;
        for (const auto& line : page.zone) EXPECT_EQ(line.size(), static_cast<std::size_t>(info.length)) << info.name;
        // The zone's box: its lines' length at 10 characters an inch, inside the page.
        const QRectF box = page.capture.zone.boundingRect();
        EXPECT_NEAR(box.width(), info.length * kZonePitchMm * kDpi / 25.4, 1.0) << info.name;
        EXPECT_TRUE(QRectF(page.capture.image.rect()).contains(box)) << info.name;
    }
}

TEST(Generator, BadCheckDigitBreaksExactlyThatCheck) {
    for (Format format : AllFormats()) {
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            const auto page = Make(format, Degradation::BadCheckDigit, seed);
            SCOPED_TRACE(Where(format, Degradation::BadCheckDigit, seed));
            ASSERT_TRUE(page.wrongCheckDigit);
            EXPECT_FALSE(page.successAllowed);
            const auto decoded = mrz::DecodeLines(page.zone);
            EXPECT_NE(decoded.status, mrz::Status::Success);
            // That check fails; so may the composite, which covers the other check digits.
            bool thatOne = false;
            for (const auto& check : decoded.checks) {
                const bool here =
                    check.line == page.wrongCheckDigit->line + 1 && check.position == page.wrongCheckDigit->column + 1;
                if (here) {
                    thatOne = !check.valid;
                } else if (check.key != "composite") {
                    EXPECT_TRUE(check.valid) << check.key;
                }
            }
            EXPECT_TRUE(thatOne);
        }
    }
}

TEST(Generator, PageWithoutZoneHasNoInkWhereTheZoneWouldBe) {
    const auto without = Make(Format::Td3, Degradation::NoZone, 5);
    const auto with = Make(Format::Td3, Degradation::Clean, 5);
    EXPECT_TRUE(without.zone.empty());
    EXPECT_TRUE(without.fields.empty());
    EXPECT_FALSE(without.successAllowed);
    auto darkest = [](const GeneratedPage& page) {
        const QRect box = page.capture.zone.boundingRect().toAlignedRect();
        int least = 255;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                least = std::min(least, qGray(page.capture.image.pixel(x, y)));
        return least;
    };
    EXPECT_LT(darkest(with), 80);
    EXPECT_GT(darkest(without), 150);
}

// Pages that move the zone about keep it inside the image, as a quadrilateral
// of the zone's proportions; zones made small have capitals of their class's
// height (small 18 to 30 pixels, the real-capture classes as Degrade.h says).
TEST(Generator, DamageKeepsTheZoneInThePage) {
    struct Row {
        Degradation degradation;
        double fewestPx = 0, mostPx = 0;  // the capitals' height, when the class sets it
        std::uint64_t seeds = 4;
    };
    const Row rows[] = {
        {Degradation::Perspective},
        {Degradation::Phone},
        {Degradation::Turned},
        {Degradation::Skew},
        {Degradation::Small, 17.9, 30.1},
        {Degradation::Rotate},
        {Degradation::SmallSoft, 6.9, 9.3, 2},
        {Degradation::DarkPhoto, 8.9, 13.1, 2},
        {Degradation::Vertical, 8.9, 14.1, 2},
        {Degradation::Booklet, 15, 27, 2},
        {Degradation::Marks, 13.9, 26.1, 2},
        {Degradation::SecurityPrint, 13.9, 26.1, 1},
        {Degradation::Watermark, 13.9, 26.1, 1},
    };
    for (const Row& row : rows) {
        for (Format format : {Format::Td3, Format::Td1}) {
            for (std::uint64_t seed = 1; seed <= row.seeds; ++seed) {
                // Classes that make the zone small need the full resolution, where zones are cut down to size.
                const double dpi = row.mostPx > 0 ? 300 : kDpi;
                const PageRenderer renderer(dpi);
                const auto page = Generate(PageRequest{format, seed, dpi, row.degradation, std::nullopt}, renderer);
                SCOPED_TRACE(Where(format, row.degradation, seed));
                const auto& zone = page.capture.zone;
                ASSERT_EQ(zone.size(), 4);
                for (const QPointF& corner : zone) EXPECT_TRUE(QRectF(page.capture.image.rect()).contains(corner));
                const double top = QLineF(zone[0], zone[1]).length();
                const double side = QLineF(zone[1], zone[2]).length();
                EXPECT_GT(top, 5 * side);
                if (row.mostPx > 0) {
                    const auto& info = InfoOf(format);
                    const double capitals =
                        side * kZoneCharHeightMm / ((info.lines - 1) * kZoneLineSpacingMm + kZoneCharHeightMm);
                    EXPECT_GE(capitals, row.fewestPx);
                    EXPECT_LE(capitals, row.mostPx);
                }
            }
        }
    }
}

// The picture with a red mark in its top-left corner and a blue one in its
// top-right, so a wrong turn or a mirror shows.
QImage Marked() {
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 12, 12, Qt::red);
    painter.fillRect(52, 0, 12, 12, Qt::blue);
    return image;
}

TEST(Exif, OrientationIsWrittenAndShownUpright) {
    struct Case {
        int orientation;
        QImageIOHandler::Transformation transformation;
        bool sidewaysStored;
    };
    const Case cases[] = {
        {kExifHalfTurn, QImageIOHandler::TransformationRotate180, false},
        {kExifQuarterClockwise, QImageIOHandler::TransformationRotate90, true},
        {kExifQuarterCounterClockwise, QImageIOHandler::TransformationRotate270, true},
    };
    const QImage upright = Marked();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        QByteArray jpeg;
        QBuffer out(&jpeg);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(StoredPixels(upright, c.orientation).save(&out, "jpeg", 95));
        const QByteArray file = WithExifOrientation(jpeg, c.orientation);
        ASSERT_FALSE(file.isEmpty());

        QBuffer in;
        in.setData(file);
        QImageReader reader(&in, "jpeg");
        reader.setAutoTransform(true);
        EXPECT_EQ(reader.transformation(), c.transformation);
        QBuffer raw;
        raw.setData(file);
        QImageReader storedReader(&raw, "jpeg");
        storedReader.setAutoTransform(false);
        EXPECT_EQ(storedReader.read().width(), c.sidewaysStored ? upright.height() : upright.width());
        const QImage shown = reader.read();
        ASSERT_EQ(shown.size(), upright.size());
        EXPECT_GT(qRed(shown.pixel(5, 5)), 200);
        EXPECT_LT(qBlue(shown.pixel(5, 5)), 80);
        EXPECT_GT(qBlue(shown.pixel(58, 5)), 200);
        EXPECT_LT(qRed(shown.pixel(58, 5)), 80);

        // Points of the shown picture land on the same marks in the stored pixels.
        const QPolygonF marks = StoredPoints(QPolygonF{QPointF(5, 5), QPointF(58, 5)}, upright.size(), c.orientation);
        const QImage storedPixels = StoredPixels(upright, c.orientation);
        EXPECT_EQ(storedPixels.pixel(marks[0].toPoint()), QColor(Qt::red).rgb());
        EXPECT_EQ(storedPixels.pixel(marks[1].toPoint()), QColor(Qt::blue).rgb());
    }
}

TEST(Exif, RefusesWhatIsNotAJpegStream) {
    EXPECT_TRUE(WithExifOrientation(QByteArray("\x89PNG\r\n\x1a\n", 8), kExifHalfTurn).isEmpty());
    EXPECT_TRUE(WithExifOrientation(QByteArray(), kExifHalfTurn).isEmpty());
    EXPECT_TRUE(WithExifOrientation(QByteArray("\xff\xd8\xff\xd9", 4), 9).isEmpty());
    // A JFIF header whose length runs past the end.
    EXPECT_TRUE(WithExifOrientation(QByteArray("\xff\xd8\xff\xe0\x7f\xff"
                                               "JFIF",
                                               10),
                                    kExifHalfTurn)
                    .isEmpty());
}

}  // namespace
}  // namespace tescaro::samples
