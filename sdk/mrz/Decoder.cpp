#include "sdk/mrz/Decoder.h"

#include "sdk/mrz/CellRepair.h"
#include "sdk/mrz/Interpreter.h"
#include "sdk/mrz/Layout.h"

#include <algorithm>
#include <cmath>

namespace tescaro::mrz {
namespace {

constexpr std::string_view kSuccessMessage = "Машиночитаемая зона прочитана, все контрольные цифры сошлись";

std::string Quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

Decoded Failure(std::string reason, std::vector<std::string> linesRead) {
    Decoded decoded;
    decoded.status = Status::Failed;
    decoded.message = "Машиночитаемая зона не распознана: " + reason;
    decoded.linesRead = std::move(linesRead);
    return decoded;
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// Which kind a zone is, from its first characters; nullopt when it is no passport.
std::optional<DocumentKind> KindOfText(const std::array<std::string, 2>& lines) {
    if (lines[0].empty() || lines[0][0] != 'P') return std::nullopt;
    if (lines[0].compare(0, 5, "PNRUS") == 0) return DocumentKind::RussianInternalPassport;
    return DocumentKind::Td3Passport;
}

bool Accepted(DocumentKind kind, const DecodeOptions& options) {
    return kind == DocumentKind::Td3Passport ? options.acceptTd3 : options.acceptRussianInternal;
}

std::string NotAccepted(DocumentKind kind) {
    return "документы вида " + Quoted(DocumentKindTitle(kind)) + " не включены в настройки распознавания";
}

// Fills the result from an interpretation and sets status and message.
void Finish(Decoded& decoded, Interpretation interpretation, bool trusted, const std::string& doubt) {
    decoded.fields = std::move(interpretation.fields);
    decoded.checks = std::move(interpretation.checks);
    for (auto& warning : interpretation.warnings) decoded.warnings.push_back(std::move(warning));
    if (interpretation.allChecksHold && interpretation.wellFormed && trusted) {
        decoded.status = Status::Success;
        decoded.message = kSuccessMessage;
        return;
    }
    decoded.status = Status::Partial;
    std::vector<std::string> reasons;
    if (!interpretation.allChecksHold) reasons.push_back("не сходятся контрольные цифры");
    if (!interpretation.wellFormed) reasons.push_back("есть знаки и даты, не отвечающие формату зоны");
    if (!doubt.empty()) reasons.push_back(doubt);
    std::string message = "Машиночитаемая зона прочитана частично";
    for (std::size_t i = 0; i < reasons.size(); ++i) message += (i == 0 ? ": " : "; ") + reasons[i];
    decoded.message = message;
}

// Evidence for each kind from the scores: "PNRUS" and the internal passport's
// empty expiry against a TD3's type letter, issuer and expiry digits.
double LogScore(const CellScores& cell, char c) {
    const int index = ZoneCharIndex(c);
    const float p = cell.score[static_cast<std::size_t>(index)];
    return std::log(std::max(static_cast<double>(p), 1e-6));
}

double LogBest(const CellScores& cell, bool (*allowed)(char)) {
    float best = 0;
    for (std::size_t i = 0; i < kZoneAlphabetSize; ++i)
        if (allowed(kZoneAlphabet[i])) best = std::max(best, cell.score[i]);
    return std::log(std::max(static_cast<double>(best), 1e-6));
}

DocumentKind KindOfCells(const ZoneCells& cells) {
    const auto& line1 = cells[0];
    const auto& line2 = cells[1];
    double russian = 0;
    double td3 = 0;
    for (std::size_t i = 0; i < 4; ++i) russian += LogScore(line1[1 + i], "NRUS"[i]);
    td3 += LogBest(line1[1], [](char c) { return c == '<' || (c >= 'A' && c <= 'Z' && c != 'N'); });
    for (std::size_t i = 2; i < 5; ++i) td3 += LogBest(line1[i], [](char c) { return c == '<' || (c >= 'A' && c <= 'Z'); });
    for (std::size_t i = 21; i < 27; ++i) {
        russian += LogScore(line2[i], '<');
        td3 += LogBest(line2[i], [](char c) { return c >= '0' && c <= '9'; });
    }
    return russian > td3 ? DocumentKind::RussianInternalPassport : DocumentKind::Td3Passport;
}

std::string Positions(const std::vector<int>& columns) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + std::to_string(columns[i] + 1);
    return out;
}

// One warning per field (or per check digit cell) whose cells are below the threshold.
std::vector<Warning> LowConfidenceWarnings(const Layout& layout, const ZoneReading& reading, float threshold,
                                           const std::vector<Repair>& repairs) {
    std::vector<Warning> warnings;
    for (int line = 0; line < kZoneLines; ++line) {
        const FieldSpan* current = nullptr;
        std::vector<int> columns;
        auto flush = [&]() {
            if (columns.empty()) return;
            const std::string what = current ? "поле " + Quoted(current->name) : std::string("контрольная цифра");
            warnings.push_back({"LowConfidence", "Неуверенно прочитаны знаки: " + what + " (строка " +
                                                     std::to_string(line + 1) + ", " +
                                                     (columns.size() == 1 ? "позиция " : "позиции ") +
                                                     Positions(columns) + ")"});
            columns.clear();
        };
        for (int column = 0; column < kZoneColumns; ++column) {
            const FieldSpan* field = layout.FieldAt(line, column);
            if (field != current || field == nullptr) flush();
            current = field;
            const auto& cell = reading[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)];
            const bool repaired = std::any_of(repairs.begin(), repairs.end(), [&](const Repair& r) {
                return r.line == line && r.column == column;
            });
            if (cell.confidence < threshold && !repaired) columns.push_back(column);
        }
        flush();
    }
    return warnings;
}

}  // namespace

Decoded DecodeLines(const std::vector<std::string>& input, const DecodeOptions& options) {
    std::vector<std::string> lines;
    for (const auto& line : input) {
        std::string trimmed = Trim(line);
        if (!trimmed.empty()) lines.push_back(std::move(trimmed));
    }
    if (lines.size() != 2)
        return Failure("ожидаются две строки зоны, получено " + std::to_string(lines.size()), lines);

    Decoded decoded;
    decoded.linesRead = lines;
    bool shaped = true;
    std::array<std::string, 2> zone;
    for (std::size_t i = 0; i < 2; ++i) {
        std::string& text = zone[i];
        for (std::size_t column = 0; column < lines[i].size(); ++column) {
            char c = lines[i][column];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (ZoneCharIndex(c) < 0) {
                shaped = false;
                decoded.warnings.push_back({"InvalidCharacter", "Недопустимый в зоне знак (" +
                                                                    CellPlace(static_cast<int>(i), static_cast<int>(column)) +
                                                                    ") заменён на «<»"});
                c = '<';
            }
            text.push_back(c);
        }
        if (text.size() != kZoneColumns) {
            shaped = false;
            decoded.warnings.push_back({"LineLength", "Строка " + std::to_string(i + 1) + " содержит " +
                                                          std::to_string(text.size()) + " знаков вместо 44"});
            text.resize(kZoneColumns, '<');
        }
    }
    const auto kind = KindOfText(zone);
    if (!kind) return Failure("документ с кодом " + Quoted(zone[0].substr(0, 1)) + " не поддерживается", lines);
    if (!Accepted(*kind, options)) return Failure(NotAccepted(*kind), lines);
    decoded.kind = kind;
    decoded.linesRepaired = {zone[0], zone[1]};
    Finish(decoded, Interpret(LayoutOf(*kind), zone, options.today.value_or(Today())), shaped,
           shaped ? std::string() : "строки не отвечают формату зоны");
    return decoded;
}

Decoded DecodeCells(const ZoneCells& cells, const DecodeOptions& options) {
    std::vector<std::string> linesRead;
    for (const auto& line : cells) {
        std::string text;
        for (const auto& cell : line) text.push_back(cell.Best());
        linesRead.push_back(std::move(text));
    }
    if (cells.size() != kZoneLines ||
        std::any_of(cells.begin(), cells.end(), [](const auto& line) { return line.size() != kZoneColumns; }))
        return Failure("ожидаются две строки по 44 знака", linesRead);

    // A page the reader read as something other than a passport (a visa, a
    // card) is not decoded as one.
    const int p = ZoneCharIndex('P');
    if (cells[0][0].Best() != 'P' && cells[0][0].score[static_cast<std::size_t>(p)] < 0.2f)
        return Failure("документ с кодом " + Quoted(std::string(1, cells[0][0].Best())) + " не поддерживается", linesRead);
    DocumentKind kind = KindOfCells(cells);
    if (!Accepted(kind, options)) return Failure(NotAccepted(kind), linesRead);

    const Layout& layout = LayoutOf(kind);
    ZoneReading reading = ApplyLayout(layout, cells);
    const auto repairs = RepairWithChecks(layout, reading);
    if (repairs.empty()) ConfirmByChecks(layout, reading, options.confidenceThreshold);
    const auto lines = Lines(reading);

    Decoded decoded;
    decoded.kind = kind;
    decoded.linesRead = std::move(linesRead);
    decoded.linesRepaired = {lines[0], lines[1]};
    for (const auto& repair : repairs)
        decoded.warnings.push_back(
            {"CharacterRepaired", "Исправлен знак (" + CellPlace(repair.line, repair.column) + "): " +
                                      Quoted(std::string(1, repair.from)) + " → " + Quoted(std::string(1, repair.to)) +
                                      ", чтобы сошлась контрольная цифра: " + std::string(repair.check)});
    auto lowConfidence = LowConfidenceWarnings(layout, reading, options.confidenceThreshold, repairs);
    const bool confident = lowConfidence.empty() && repairs.empty();
    for (auto& warning : lowConfidence) decoded.warnings.push_back(std::move(warning));
    std::string doubt;
    if (!repairs.empty()) doubt = "знаки исправлены по контрольным цифрам";
    if (!lowConfidence.empty()) doubt += std::string(doubt.empty() ? "" : "; ") + "есть неуверенно прочитанные знаки";
    Finish(decoded, Interpret(layout, lines, options.today.value_or(Today())), confident, doubt);
    return decoded;
}

}  // namespace tescaro::mrz
