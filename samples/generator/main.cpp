// passport-generator: renders a document page with fictitious data and its
// machine-readable zone, damages it as a class says, and writes the image and
// its ground truth (the zone's lines and the fields a decoder must find).
//
//   passport-generator --format td3|ru|td1|td2|mrva|mrvb --seed N [--dpi D]
//       [--degrade CLASS] [--angle DEG] --out image.jpg [--truth truth.json]
//
// CLASS is one of clean noise blur jpeg40 rotate lowres light perspective
// glare thin heavy textnear small turned skew exif phone nozone badcheck.
// --kind is the old name of --format. An image named *.png is written as PNG
// (not for exif). The same arguments always give the same files. Needs
// QT_QPA_PLATFORM=offscreen when there is no display.

#include "Degrade.h"
#include "Exif.h"
#include "Format.h"
#include "Generate.h"
#include "PageRenderer.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

using namespace tescaro;
using samples::Degradation;

struct Arguments {
    samples::PageRequest request;
    std::string out;
    std::string truth;
};

std::string Choices() {
    std::string formats, classes;
    for (auto f : samples::AllFormats()) formats.append(formats.empty() ? "" : "|").append(samples::InfoOf(f).name);
    for (auto d : samples::AllDegradations())
        classes.append(classes.empty() ? "" : "|").append(samples::DegradationName(d));
    return "--format " + formats + " --seed N [--dpi D] [--degrade " + classes +
           "] [--angle DEG] --out IMAGE [--truth JSON]";
}

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr, "passport-generator: %s\nusage: passport-generator %s\n", problem.c_str(), Choices().c_str());
    std::exit(2);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Arguments Parse(int argc, char** argv) {
    Arguments args;
    auto& request = args.request;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) Usage("missing value after " + name);
        const std::string value = argv[++i];
        try {
            if (name == "--format" || name == "--kind") {
                const auto format = samples::ParseFormat(value);
                if (!format) Usage("unknown format " + value);
                request.format = *format;
            } else if (name == "--seed")
                request.seed = std::stoull(value);
            else if (name == "--dpi")
                request.dpi = std::stod(value);
            else if (name == "--angle")
                request.angleDegrees = std::stod(value);
            else if (name == "--out")
                args.out = value;
            else if (name == "--truth")
                args.truth = value;
            else if (name == "--degrade") {
                const auto degradation = samples::ParseDegradation(value);
                if (!degradation) Usage("unknown degradation " + value);
                request.degradation = *degradation;
            } else
                Usage("unknown option " + name);
        } catch (const std::logic_error&) {
            Usage("bad value for " + name + ": " + value);
        }
    }
    if (args.out.empty()) Usage("--out is required");
    if (!(request.dpi >= 50 && request.dpi <= 1200)) Usage("--dpi must lie between 50 and 1200");
    if (EndsWith(args.out, ".png") && request.degradation == Degradation::Exif)
        Usage("the exif class needs a JPEG file");
    return args;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QJsonArray Corners(const QPolygonF& polygon) {
    QJsonArray corners;
    for (const QPointF& p : polygon) corners.append(QJsonArray{p.x(), p.y()});
    return corners;
}

bool WriteTruth(const Arguments& args, const samples::GeneratedPage& page) {
    const auto& request = args.request;
    const auto& info = samples::InfoOf(request.format);
    const auto& capture = page.capture;
    QJsonObject root;
    root["kind"] = Q(info.name);
    root["format"] = Q(info.name);
    root["document_kind"] = Q(info.documentKind);
    root["seed"] = static_cast<qint64>(request.seed);
    root["dpi"] = request.dpi;
    root["degrade"] = Q(samples::DegradationName(request.degradation));
    root["angle_degrees"] = capture.angleDegrees;
    // A "Success" on a page without a zone, or with a wrong check digit, is false.
    root["success_allowed"] = page.successAllowed;
    root["image"] = QJsonObject{{"width", capture.image.width()}, {"height", capture.image.height()}};
    if (page.exifOrientation != samples::kExifUpright) root["exif_orientation"] = page.exifOrientation;
    QJsonArray lines;
    for (const auto& line : page.zone) lines.append(Q(line));
    root["mrz"] = lines;
    QJsonObject fields;
    for (const auto& [key, value] : page.fields) fields[Q(key)] = Q(value);
    root["fields"] = fields;
    if (page.wrongCheckDigit)
        root["wrong_check_digit"] =
            QJsonObject{{"line", page.wrongCheckDigit->line + 1}, {"position", page.wrongCheckDigit->column + 1}};
    if (!page.textAboveZone.isEmpty()) root["text_above_zone"] = page.textAboveZone;
    // Where the zone is (or would be) in the image as shown.
    const QRectF box = capture.zone.boundingRect();
    root["zone"] = QJsonObject{{"x", box.x()},
                               {"y", box.y()},
                               {"width", box.width()},
                               {"height", box.height()},
                               {"corners", Corners(capture.zone)}};
    QFile file(Q(args.truth));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return file.write(text) == text.size();
}

bool WriteImage(const Arguments& args, const samples::GeneratedPage& page) {
    if (EndsWith(args.out, ".png")) return page.capture.image.save(Q(args.out), "png");
    const QByteArray bytes = samples::EncodeFile(page, args.request.degradation);
    QFile file(Q(args.out));
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const Arguments args = Parse(argc, argv);
    try {
        const samples::PageRenderer renderer(args.request.dpi);
        const auto page = samples::Generate(args.request, renderer);
        if (!WriteImage(args, page)) {
            std::fprintf(stderr, "passport-generator: cannot write %s\n", args.out.c_str());
            return 1;
        }
        if (!args.truth.empty() && !WriteTruth(args, page)) {
            std::fprintf(stderr, "passport-generator: cannot write %s\n", args.truth.c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "passport-generator: %s\n", error.what());
        return 1;
    }
    return 0;
}
