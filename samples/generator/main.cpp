// passport-generator: renders a passport data page with fictitious data and
// its machine-readable zone, degrades it, and writes the image and its ground
// truth (the zone's lines and the fields a decoder must find).
//
//   passport-generator --kind td3|ru --seed N [--dpi D]
//       [--degrade clean|noise|blur|jpeg40|rotate|lowres|light] [--angle DEG]
//       --out image.jpg [--truth truth.json]
//
// The same arguments always give the same files. Needs QT_QPA_PLATFORM=offscreen
// when there is no display.

#include "Degrade.h"
#include "PageRenderer.h"
#include "Person.h"
#include "Random.h"
#include "sdk/mrz/Encoder.h"
#include "sdk/mrz/Transliteration.h"
#include "sdk/mrz/ZoneText.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tescaro;
using samples::Degradation;

struct Arguments {
    std::string kind = "ru";
    std::uint64_t seed = 1;
    double dpi = 300;
    Degradation degradation = Degradation::Clean;
    std::optional<double> angle;
    std::string out;
    std::string truth;
};

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr,
                 "passport-generator: %s\n"
                 "usage: passport-generator --kind td3|ru --seed N [--dpi D] "
                 "[--degrade clean|noise|blur|jpeg40|rotate|lowres|light] [--angle DEG] --out IMAGE [--truth JSON]\n",
                 problem.c_str());
    std::exit(2);
}

Arguments Parse(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) Usage("missing value after " + name);
        const std::string value = argv[++i];
        try {
            if (name == "--kind") args.kind = value;
            else if (name == "--seed") args.seed = std::stoull(value);
            else if (name == "--dpi") args.dpi = std::stod(value);
            else if (name == "--angle") args.angle = std::stod(value);
            else if (name == "--out") args.out = value;
            else if (name == "--truth") args.truth = value;
            else if (name == "--degrade") {
                const auto degradation = samples::ParseDegradation(value);
                if (!degradation) Usage("unknown degradation " + value);
                args.degradation = *degradation;
            } else Usage("unknown option " + name);
        } catch (const std::logic_error&) {
            Usage("bad value for " + name + ": " + value);
        }
    }
    if (args.kind != "td3" && args.kind != "ru") Usage("--kind must be td3 or ru");
    if (args.out.empty()) Usage("--out is required");
    if (!(args.dpi >= 50 && args.dpi <= 1200)) Usage("--dpi must lie between 50 and 1200");
    return args;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Dates as the decoder writes them: ДД.ММ.ГГГГ, ММ.ГГГГ or ГГГГ when unknown.
std::string DateValue(const mrz::Date& date) { return mrz::FormatDate(date); }

std::string SexValue(char sex) { return sex == 'M' ? "М" : sex == 'F' ? "Ж" : "не указан"; }

// The primary and secondary identifiers as written in the name field (the
// field may have been cut, so they are taken from the zone, not from the data).
mrz::NameHalves NameHalvesOf(const std::string& line1) {
    return mrz::SplitNameField(std::string_view(line1).substr(5));
}

std::map<std::string, std::string> Td3Truth(const samples::Td3Page& page, const std::array<std::string, 2>& zone) {
    const auto& data = page.data;
    const auto [primary, secondary] = NameHalvesOf(zone[0]);
    std::string state = data.issuingState, nationality = data.nationality;
    return {
        {"document_type", data.documentCode},
        {"issuing_state", state},
        {"surname", mrz::JoinParts(mrz::FillerSeparatedParts(primary), " ")},
        {"given_names", mrz::JoinParts(mrz::FillerSeparatedParts(secondary), " ")},
        {"document_number", data.documentNumber},
        {"nationality", nationality},
        {"birth_date", DateValue(data.birthDate)},
        {"sex", SexValue(data.sex)},
        {"expiry_date", DateValue(data.expiryDate)},
        {"optional_data", data.optionalData},
    };
}

std::map<std::string, std::string> RussianTruth(const samples::RussianPage& page, const std::array<std::string, 2>& zone) {
    const auto& data = page.data;
    const auto [primary, secondary] = NameHalvesOf(zone[0]);
    std::vector<std::string> surname;
    for (const auto& part : mrz::FillerSeparatedParts(primary)) surname.push_back(mrz::ZoneToRussian(part));
    std::vector<std::string> given;
    for (const auto& part : mrz::FillerSeparatedParts(secondary)) given.push_back(mrz::ZoneToRussian(part));
    std::string department = data.departmentCode;
    if (department.size() == 6) department.insert(3, "-");
    return {
        {"document_type", "PN"},
        {"issuing_state", "RUS"},
        {"surname", mrz::JoinParts(surname, "-")},
        {"given_names", given.empty() ? "" : given.front()},
        {"patronymic", mrz::JoinParts(given, " ", 1)},
        {"series_number", data.series.substr(0, 2) + " " + data.series.substr(2, 2) + " " + data.number},
        {"nationality", "RUS"},
        {"birth_date", DateValue(data.birthDate)},
        {"sex", SexValue(data.sex)},
        {"issue_date", DateValue(data.issueDate)},
        {"department_code", department},
    };
}

bool WriteTruth(const Arguments& args, const samples::Capture& capture, const std::array<std::string, 2>& zone,
                const std::map<std::string, std::string>& fields) {
    QJsonObject root;
    root["kind"] = Q(args.kind);
    root["document_kind"] = args.kind == "ru" ? "RussianInternalPassport" : "Td3Passport";
    root["seed"] = static_cast<qint64>(args.seed);
    root["dpi"] = args.dpi;
    root["degrade"] = Q(std::string(samples::DegradationName(args.degradation)));
    root["angle_degrees"] = capture.angleDegrees;
    root["image"] = QJsonObject{{"width", capture.image.width()}, {"height", capture.image.height()}};
    root["mrz"] = QJsonArray{Q(zone[0]), Q(zone[1])};
    QJsonObject fieldObject;
    for (const auto& [key, value] : fields) fieldObject[Q(key)] = Q(value);
    root["fields"] = fieldObject;
    QJsonArray corners;
    for (const QPointF& p : capture.zone) corners.append(QJsonArray{p.x(), p.y()});
    const QRectF box = capture.zone.boundingRect();
    root["zone"] = QJsonObject{{"x", box.x()}, {"y", box.y()}, {"width", box.width()}, {"height", box.height()},
                               {"corners", corners}};
    QFile file(Q(args.truth));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return file.write(text) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const Arguments args = Parse(argc, argv);
    try {
        samples::Random random(args.seed * 2654435761u + (args.kind == "ru" ? 17u : 29u));
        samples::PageRenderer renderer(args.dpi);
        samples::RenderedPage page;
        std::array<std::string, 2> zone;
        std::map<std::string, std::string> truth;
        if (args.kind == "ru") {
            const auto person = samples::MakeRussianPerson(random);
            zone = mrz::EncodeRussianInternal(person.data);
            page = renderer.RenderRussianSpread(person, zone);
            truth = RussianTruth(person, zone);
        } else {
            const auto person = samples::MakeTd3Person(random);
            zone = mrz::EncodeTd3(person.data);
            page = renderer.RenderTd3(person, zone);
            truth = Td3Truth(person, zone);
        }
        // The degradation draws come after the person's, so a seed names the
        // same person under every degradation.
        samples::Random noise(args.seed * 40503u + 7u);
        double angle = args.angle.value_or(0);
        if (!args.angle && args.degradation == Degradation::Rotate) {
            angle = noise.Uniform(1.0, 5.0) * (noise.Chance(0.5) ? 1 : -1);
        }
        const auto capture = samples::Degrade(page, args.degradation, angle, args.dpi, noise);
        if (!capture.image.save(Q(args.out), nullptr, samples::JpegQuality(args.degradation))) {
            std::fprintf(stderr, "passport-generator: cannot write %s\n", args.out.c_str());
            return 1;
        }
        if (!args.truth.empty() && !WriteTruth(args, capture, zone, truth)) {
            std::fprintf(stderr, "passport-generator: cannot write %s\n", args.truth.c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "passport-generator: %s\n", error.what());
        return 1;
    }
    return 0;
}
