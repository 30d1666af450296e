#include "Generate.h"

#include "Exif.h"
#include "Person.h"
#include "sdk/mrz/Encoder.h"

#include <QBuffer>
#include <QImageWriter>

#include <vector>

namespace tescaro::samples {
namespace {

// Lines of ordinary print that sit just above a zone on real documents.
const std::vector<QString> kTextsAboveZone = {
    "Signature of bearer / Signature du titulaire",
    "Подпись владельца",
    "REMARKS / OBSERVATIONS: NONE",
    "Holder's signature",
    "ISSUED BY AUTHORITY OF THE MINISTER OF THE INTERIOR",
    "Личный код 1987 0412 77",
    "Nationality / Nationalité: see page 2",
};

// The page's class-specific changes to what is printed; drawn from their own
// stream, so the holder and the capture of a seed stay the same.
struct Printing {
    PageOptions options;
    std::optional<Cell> wrongCheckDigit;
};

Printing DrawPrinting(const PageRequest& request, ZoneLines& zone) {
    Printing printing;
    Random random(request.seed * 69069u + 11u);
    switch (request.degradation) {
        case Degradation::TextNearZone:
            printing.options.textAboveZone = random.Pick(kTextsAboveZone);
            if (random.Chance(0.4)) printing.options.textAboveZone = printing.options.textAboveZone.toUpper();
            printing.options.textGapMm = random.Uniform(0.8, 2.0);
            printing.options.textCapMm = random.Uniform(1.6, 2.4);
            break;
        case Degradation::NoZone:
        case Degradation::NoZonePhoto: printing.options.drawZone = false; break;
        case Degradation::BadCheckDigit: {
            // Only cells that hold a digit: a filler in a check cell is a rule of its own.
            std::vector<Cell> digits;
            for (const Cell& cell : CheckDigitCells(request.format)) {
                const char c = zone[static_cast<std::size_t>(cell.line)][static_cast<std::size_t>(cell.column)];
                if (c >= '0' && c <= '9') digits.push_back(cell);
            }
            const Cell cell = random.Pick(digits);
            char& c = zone[static_cast<std::size_t>(cell.line)][static_cast<std::size_t>(cell.column)];
            c = static_cast<char>('0' + (c - '0' + random.Int(1, 9)) % 10);
            printing.wrongCheckDigit = cell;
            break;
        }
        default: break;
    }
    return printing;
}

mrz::DocumentKind KindOf(Format format) {
    switch (format) {
        case Format::Td3: return mrz::DocumentKind::Td3Passport;
        case Format::Russian: return mrz::DocumentKind::RussianInternalPassport;
        case Format::Td1: return mrz::DocumentKind::Td1Card;
        case Format::Td2: return mrz::DocumentKind::Td2Card;
        case Format::MrvA: return mrz::DocumentKind::MrvAVisa;
        case Format::MrvB: return mrz::DocumentKind::MrvBVisa;
        case Format::FrenchCard: return mrz::DocumentKind::FrenchIdentityCard;
    }
    return mrz::DocumentKind::Td3Passport;
}

}  // namespace

GeneratedPage Generate(const PageRequest& request, const PageRenderer& renderer) {
    GeneratedPage out;
    Random random(request.seed * 2654435761u + InfoOf(request.format).seedSalt);
    RenderedPage rendered;
    switch (request.format) {
        case Format::Russian: {
            const auto person = MakeRussianPerson(random);
            const auto lines = mrz::EncodeRussianInternal(person.data);
            out.zone.assign(lines.begin(), lines.end());
            out.fields = RussianTruth(person, out.zone);
            const Printing printing = DrawPrinting(request, out.zone);
            rendered = renderer.RenderRussianSpread(person, out.zone, printing.options);
            out.wrongCheckDigit = printing.wrongCheckDigit;
            out.textAboveZone = printing.options.textAboveZone;
            break;
        }
        case Format::Td3: {
            const auto person = MakeTd3Person(random);
            const auto lines = mrz::EncodeTd3(person.data);
            out.zone.assign(lines.begin(), lines.end());
            out.fields = Td3Truth(person, out.zone);
            const Printing printing = DrawPrinting(request, out.zone);
            rendered = renderer.RenderTd3(person, out.zone, printing.options);
            out.wrongCheckDigit = printing.wrongCheckDigit;
            out.textAboveZone = printing.options.textAboveZone;
            break;
        }
        case Format::FrenchCard: {
            const auto person = MakeFrenchCardPerson(random);
            out.zone = mrz::EncodeZone(KindOf(request.format), person.data);
            out.fields = FrenchCardTruth(person, out.zone);
            const Printing printing = DrawPrinting(request, out.zone);
            rendered = renderer.RenderCard(person, out.zone, false, printing.options);
            out.wrongCheckDigit = printing.wrongCheckDigit;
            out.textAboveZone = printing.options.textAboveZone;
            break;
        }
        case Format::Td1:
        case Format::Td2:
        case Format::MrvA:
        case Format::MrvB: {
            const bool card = request.format == Format::Td1 || request.format == Format::Td2;
            auto person = card ? MakeCardPerson(random, request.format == Format::Td1)
                               : MakeVisaPerson(random, request.format == Format::MrvA);
            // Some TD2 numbers spill into the optional data too; drawn from a
            // stream of their own, so the other pages of a seed stay as they were.
            Random spill(request.seed * 2246822519u + 5u);
            if (request.format == Format::Td2 && spill.Chance(0.15)) LengthenCardNumber(person, spill);
            out.zone = mrz::EncodeZone(KindOf(request.format), person.data);
            out.fields = IcaoTruth(request.format, person, out.zone);
            const Printing printing = DrawPrinting(request, out.zone);
            rendered = card ? renderer.RenderCard(person, out.zone, request.format == Format::Td1, printing.options)
                            : renderer.RenderVisa(person, out.zone, request.format == Format::MrvA, printing.options);
            out.wrongCheckDigit = printing.wrongCheckDigit;
            out.textAboveZone = printing.options.textAboveZone;
            break;
        }
    }
    const bool zoneless = request.degradation == Degradation::NoZone || request.degradation == Degradation::NoZonePhoto;
    if (zoneless) {
        out.zone.clear();
        out.fields.clear();
    }
    out.successAllowed = !zoneless && request.degradation != Degradation::BadCheckDigit;

    // The capture's draws come after the person's, so a seed names the same
    // person under every class.
    Random noise(request.seed * 40503u + 7u);
    const double angle = request.angleDegrees ? *request.angleDegrees : DrawAngle(request.degradation, noise);
    out.capture = Degrade(rendered, request.degradation, angle, request.dpi, noise);
    if (request.degradation == Degradation::Exif)
        out.exifOrientation =
            noise.Pick(std::vector<int>{kExifHalfTurn, kExifQuarterClockwise, kExifQuarterCounterClockwise});
    return out;
}

QByteArray EncodeFile(const GeneratedPage& page, Degradation degradation) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(JpegQuality(degradation));
    if (!writer.write(StoredPixels(page.capture.image, page.exifOrientation))) return {};
    buffer.close();
    return page.exifOrientation == kExifUpright ? bytes : WithExifOrientation(bytes, page.exifOrientation);
}

}  // namespace tescaro::samples
