#include "sdk/mrz/Decoder.h"

#include "sdk/mrz/CellRepair.h"
#include "sdk/mrz/Interpreter.h"
#include "sdk/mrz/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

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

std::string ShapeText(std::size_t lines, std::size_t columns) {
    return std::to_string(lines) + " × " + std::to_string(columns);
}

Decoded Unsupported(std::string reason, std::vector<std::string> linesRead) {
    Decoded decoded;
    decoded.status = Status::UnsupportedLayout;
    decoded.message = "Найдена машиночитаемая зона, но её формат не поддерживается: " + reason;
    decoded.linesRead = std::move(linesRead);
    return decoded;
}

// A zone whose document code no format of its shape has is read in the
// shape's format only while its lines follow that format's layout: when more
// than this share of its cells hold what the layout forbids, the lines fit no
// format (print taken for a zone, a layout of its own).
constexpr double kMostCellsOutOfLayout = 0.2;

bool FollowsLayout(const Layout& layout, const ZoneLines& lines) {
    int outside = 0;
    for (int line = 0; line < layout.lines; ++line)
        for (int column = 0; column < layout.columns; ++column)
            outside += !Allows(layout.Rule(line, column),
                               lines[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)]);
    return outside <= kMostCellsOutOfLayout * layout.lines * layout.columns;
}

Decoded UnsupportedCode(char code, std::size_t lines, std::size_t columns, std::vector<std::string> linesRead) {
    return Unsupported("документ с кодом " + Quoted(std::string(1, code)) + ", строки которого не следуют формату " +
                           ShapeText(lines, columns),
                       std::move(linesRead));
}

Decoded UnsupportedShape(std::size_t lines, std::size_t columns, std::vector<std::string> linesRead) {
    return Unsupported("строк и знаков в строке " + ShapeText(lines, columns) + " (читаются 3 × 30, 2 × 36 и 2 × 44)",
                       std::move(linesRead));
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// The document letters a shape takes; empty for a shape no format has.
std::string_view CodesOf(std::size_t lines, std::size_t columns) {
    if (lines == 3 && columns == 30) return "IAC";
    if (lines == 2 && columns == 36) return "IACV";
    if (lines == 2 && columns == 44) return "PV";
    return {};
}

// The kind of a zone of a supported shape with this document letter; a letter
// the shape does not take (see CodesOf) gives the shape's card or passport
// format, whose decoding then warns of the code. A 2 x 44 "P" zone is TD3
// here, the caller tells the internal passport apart.
DocumentKind KindOf(std::size_t lines, std::size_t columns, char code) {
    if (lines == 3) return DocumentKind::Td1Card;
    if (columns == 36) return code == 'V' ? DocumentKind::MrvBVisa : DocumentKind::Td2Card;
    return code == 'V' ? DocumentKind::MrvAVisa : DocumentKind::Td3Passport;
}

// The French national card is a 2 x 36 identity card: it goes with TD2.
bool Accepted(DocumentKind kind, const DecodeOptions& options) {
    return options.accepted.Has(kind == DocumentKind::FrenchIdentityCard ? DocumentKind::Td2Card : kind);
}

std::string NotAccepted(DocumentKind kind) {
    return "документы вида " + Quoted(DocumentKindTitle(kind)) + " не включены в настройки распознавания";
}

// The decoded fields that come from a field of the layout.
bool FromSpan(std::string_view fieldKey, std::string_view spanKey) {
    if (spanKey == "name") return fieldKey == "surname" || fieldKey == "given_names" || fieldKey == "patronymic";
    return fieldKey == spanKey;
}

// Marks the decoded fields of the doubtful layout fields; their names.
std::vector<std::string> MarkDoubts(Decoded& decoded, const std::set<std::string>& spans) {
    std::vector<std::string> names;
    for (auto& field : decoded.fields) {
        const bool failedCheck = field.checkValid.has_value() && !*field.checkValid;
        const bool unsure =
            std::any_of(spans.begin(), spans.end(), [&](const std::string& span) { return FromSpan(field.key, span); });
        field.doubtful = failedCheck || unsure;
        if (field.doubtful) names.push_back(Quoted(field.name));
    }
    return names;
}

// Fills the result from an interpretation and sets status and message.
void Finish(Decoded& decoded, Interpretation interpretation, bool trusted, const std::string& doubt,
            std::set<std::string> doubtfulSpans) {
    decoded.fields = std::move(interpretation.fields);
    decoded.checks = std::move(interpretation.checks);
    for (auto& warning : interpretation.warnings) decoded.warnings.push_back(std::move(warning));
    for (auto& key : interpretation.malformedFields) doubtfulSpans.insert(std::move(key));
    const auto names = MarkDoubts(decoded, doubtfulSpans);
    if (interpretation.allChecksHold && interpretation.wellFormed && trusted && names.empty()) {
        decoded.status = Status::Success;
        decoded.message = kSuccessMessage;
        return;
    }
    decoded.status = Status::Partial;
    std::vector<std::string> reasons;
    if (!interpretation.allChecksHold) reasons.push_back("не сходятся контрольные цифры");
    if (!interpretation.wellFormed) reasons.push_back("есть знаки, даты или коды, не отвечающие формату зоны");
    if (!doubt.empty()) reasons.push_back(doubt);
    if (!names.empty()) {
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
        reasons.push_back((names.size() == 1 ? "под сомнением поле " : "под сомнением поля ") + list);
    }
    std::string message = "Машиночитаемая зона прочитана частично";
    for (std::size_t i = 0; i < reasons.size(); ++i) message += (i == 0 ? ": " : "; ") + reasons[i];
    decoded.message = message;
}

// Evidence for each kind from the scores: "PNRUS" and the internal passport's
// empty expiry against a TD3's type letter, issuer and expiry digits.
double LogScore(const CellScores& cell, char c) {
    const int index = ZoneCharIndex(c);
    const float p = index < 0 ? 0.0f : cell.score[static_cast<std::size_t>(index)];
    return std::log(std::max(static_cast<double>(p), 1e-6));
}

double LogBest(const CellScores& cell, bool (*allowed)(char)) {
    float best = 0;
    for (std::size_t i = 0; i < kZoneAlphabetSize; ++i)
        if (allowed(kZoneAlphabet[i])) best = std::max(best, cell.score[i]);
    return std::log(std::max(static_cast<double>(best), 1e-6));
}

// A 2 x 44 zone with the code P: TD3 or the internal passport.
DocumentKind PassportKindOfCells(const ZoneCells& cells) {
    const auto& line1 = cells[0];
    const auto& line2 = cells[1];
    double russian = 0;
    double td3 = 0;
    for (std::size_t i = 0; i < 4; ++i) russian += LogScore(line1[1 + i], "NRUS"[i]);
    td3 += LogBest(line1[1], [](char c) { return c == '<' || (c >= 'A' && c <= 'Z' && c != 'N'); });
    for (std::size_t i = 2; i < 5; ++i)
        td3 += LogBest(line1[i], [](char c) { return c == '<' || (c >= 'A' && c <= 'Z'); });
    for (std::size_t i = 21; i < 27; ++i) {
        russian += LogScore(line2[i], '<');
        td3 += LogBest(line2[i], [](char c) { return c >= '0' && c <= '9'; });
    }
    return russian > td3 ? DocumentKind::RussianInternalPassport : DocumentKind::Td3Passport;
}

// How well the reader's cells fit a layout: the log of the best score each
// cell gives a character the layout allows there, summed.
double LayoutFit(const Layout& layout, const ZoneCells& cells) {
    double fit = 0;
    for (int line = 0; line < layout.lines; ++line)
        for (int column = 0; column < layout.columns; ++column) {
            const CellScores& cell = cells[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)];
            float best = 0;
            for (std::size_t i = 0; i < kZoneAlphabetSize; ++i)
                if (Allows(layout.Rule(line, column), kZoneAlphabet[i])) best = std::max(best, cell.score[i]);
            fit += std::log(std::max(static_cast<double>(best), 1e-6));
        }
    return fit;
}

// A 2 x 36 card zone that opens with "IDFRA": the French national card when
// its layout fits the cells better than TD2's (given names where TD2 has
// nationality and dates; no expiry).
bool FrenchCardOfCells(const ZoneCells& cells) {
    for (std::size_t i = 0; i < 5; ++i)
        if (cells[0][i].Best() != "IDFRA"[i]) return false;
    return LayoutFit(LayoutOf(DocumentKind::FrenchIdentityCard), cells) >
           LayoutFit(LayoutOf(DocumentKind::Td2Card), cells);
}

// The same for text lines: the cells each layout allows, and a check that
// holds counting as much as a line of allowed cells.
bool FrenchCardOfLines(const ZoneLines& lines) {
    if (lines[0].compare(0, 5, "IDFRA") != 0) return false;
    auto fit = [&](const Layout& layout) {
        int score = 0;
        for (int line = 0; line < layout.lines; ++line)
            for (int column = 0; column < layout.columns; ++column)
                score += Allows(layout.Rule(line, column),
                                lines[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)]);
        for (const auto& rule : layout.checks) score += CheckHolds(rule, lines) ? layout.columns : 0;
        return score;
    };
    return fit(LayoutOf(DocumentKind::FrenchIdentityCard)) > fit(LayoutOf(DocumentKind::Td2Card));
}

std::string Positions(const std::vector<int>& columns) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + std::to_string(columns[i] + 1);
    return out;
}

// Whether the reader's runner-up in the cell is `c`.
bool RunnerUpIs(const CellReading& cell, char c) {
    const auto chosen = static_cast<std::size_t>(ZoneCharIndex(cell.chosen));
    const auto at = static_cast<std::size_t>(ZoneCharIndex(c));
    if (at == chosen || cell.p[at] <= 0) return false;
    for (std::size_t i = 0; i < cell.p.size(); ++i)
        if (i != chosen && cell.p[i] > cell.p[at]) return false;
    return true;
}

// One warning per field (or per check digit cell) whose cells are below the
// threshold (a name's: below `nameThreshold`); the keys of those fields go to
// `doubtful`.
std::vector<Warning> LowConfidenceWarnings(const Layout& layout, const LaidOutCells& reading, float threshold,
                                           float nameThreshold, const std::vector<Repair>& repairs,
                                           std::set<std::string>& doubtful) {
    std::vector<Warning> warnings;
    for (int line = 0; line < layout.lines; ++line) {
        const FieldSpan* current = nullptr;
        std::vector<int> columns;
        auto flush = [&]() {
            if (columns.empty()) return;
            if (current) doubtful.insert(std::string(current->key));
            const std::string what = current ? "поле " + Quoted(current->name) : std::string("контрольная цифра");
            warnings.push_back(
                MakeWarning(WarningCode::LowConfidence,
                            "Неуверенно прочитаны знаки: " + what + " (строка " + std::to_string(line + 1) + ", " +
                                (columns.size() == 1 ? "позиция " : "позиции ") + Positions(columns) + ")"));
            columns.clear();
        };
        for (int column = 0; column < layout.columns; ++column) {
            const FieldSpan* field = layout.FieldAt(line, column);
            if (field != current || field == nullptr) flush();
            current = field;
            const auto& cell = reading[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)];
            const bool repaired = std::any_of(repairs.begin(), repairs.end(),
                                              [&](const Repair& r) { return r.line == line && r.column == column; });
            // A cell the reader did not see stays in doubt whatever the checks say.
            const bool name = field != nullptr && IsNameField(*field);
            float level = name ? nameThreshold : threshold;
            if (name && cell.chosen == 'F' && RunnerUpIs(cell, 'E')) level = std::max(level, kFadedBarConfidence);
            if ((cell.confidence < level || !cell.seen) && !repaired) columns.push_back(column);
        }
        flush();
    }
    return warnings;
}

// One warning per rival reading the checks cannot tell from the chosen one;
// the keys of the fields it changes go to `doubtful`.
std::vector<Warning> RivalWarnings(const Layout& layout, const std::vector<Rival>& rivals,
                                   std::set<std::string>& doubtful) {
    std::vector<Warning> warnings;
    for (const auto& rival : rivals) {
        std::string what;
        for (const auto& change : rival.changes) {
            const FieldSpan* field = layout.FieldAt(change.line, change.column);
            if (field) doubtful.insert(std::string(field->key));
            what += std::string(what.empty() ? "" : ", ") + CellPlace(change.line, change.column) + ": " +
                    Quoted(std::string(1, change.from)) + " или " + Quoted(std::string(1, change.to));
        }
        const char* why = rival.kind == Rival::Kind::Unchecked ? "Знак мог быть прочитан и иначе ("
                          : rival.kind == Rival::Kind::Agreeing
                              ? "Контрольные цифры сходятся и при другом прочтении знаков ("
                              : "Контрольным цифрам не подтвердить столько знаков с правдоподобной заменой (";
        warnings.push_back(MakeWarning(WarningCode::LowConfidence, why + what + ")"));
    }
    return warnings;
}

// The format length for text lines: the nearest to the longest line.
std::optional<std::size_t> TextColumns(const std::vector<std::string>& lines) {
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    const std::vector<std::size_t> lengths =
        lines.size() == 3 ? std::vector<std::size_t>{30} : std::vector<std::size_t>{36, 44};
    std::size_t best = lengths.front();
    for (std::size_t length : lengths)
        if (std::labs(static_cast<long>(length) - static_cast<long>(longest)) <
            std::labs(static_cast<long>(best) - static_cast<long>(longest)))
            best = length;
    if (std::labs(static_cast<long>(best) - static_cast<long>(longest)) > 2) return std::nullopt;
    return best;
}

}  // namespace

Decoded DecodeLines(const std::vector<std::string>& input, const DecodeOptions& options) {
    std::vector<std::string> lines;
    for (const auto& line : input) {
        std::string trimmed = Trim(line);
        if (!trimmed.empty()) lines.push_back(std::move(trimmed));
    }
    if (lines.size() < 2)
        return Failure("ожидаются две или три строки зоны, получено " + std::to_string(lines.size()), lines);
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    const auto columns = lines.size() <= 3 ? TextColumns(lines) : std::nullopt;
    if (!columns) return UnsupportedShape(lines.size(), longest, lines);

    Decoded decoded;
    decoded.linesRead = lines;
    bool shaped = true;
    ZoneLines zone(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& text = zone[i];
        for (std::size_t column = 0; column < lines[i].size(); ++column) {
            char c = lines[i][column];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (ZoneCharIndex(c) < 0) {
                shaped = false;
                decoded.warnings.push_back(MakeWarning(WarningCode::InvalidCharacter,
                                                       "Недопустимый в зоне знак (" +
                                                           CellPlace(static_cast<int>(i), static_cast<int>(column)) +
                                                           ") заменён на «<»"));
                c = '<';
            }
            text.push_back(c);
        }
        if (text.size() != *columns) {
            shaped = false;
            decoded.warnings.push_back(
                MakeWarning(WarningCode::LineLength, "Строка " + std::to_string(i + 1) + " содержит " +
                                                         std::to_string(text.size()) + " знаков вместо " +
                                                         std::to_string(*columns)));
            text.resize(*columns, '<');
        }
    }
    const char code = zone[0][0];
    DocumentKind kind = KindOf(zone.size(), *columns, code);
    if (kind == DocumentKind::Td3Passport && zone[0].compare(0, 5, "PNRUS") == 0)
        kind = DocumentKind::RussianInternalPassport;
    if (kind == DocumentKind::Td2Card && FrenchCardOfLines(zone)) kind = DocumentKind::FrenchIdentityCard;
    if (CodesOf(zone.size(), *columns).find(code) == std::string_view::npos && !FollowsLayout(LayoutOf(kind), zone))
        return UnsupportedCode(code, zone.size(), *columns, lines);
    if (!Accepted(kind, options)) return Failure(NotAccepted(kind), lines);
    decoded.kind = kind;
    decoded.linesRepaired = zone;
    Finish(decoded, Interpret(LayoutOf(kind), zone, options.today.value_or(Today())), shaped,
           shaped ? std::string() : "строки не отвечают формату зоны", {});
    return decoded;
}

Decoded DecodeCells(const ZoneCells& cells, const DecodeOptions& options) {
    std::vector<std::string> linesRead;
    for (const auto& line : cells) {
        std::string text;
        for (const auto& cell : line) text.push_back(cell.Best());
        linesRead.push_back(std::move(text));
    }
    if (cells.empty() || cells.front().empty() ||
        std::any_of(cells.begin(), cells.end(), [&](const auto& line) { return line.size() != cells.front().size(); }))
        return Failure("строки зоны прочитаны разной длины или пусты", linesRead);
    const std::size_t lineCount = cells.size();
    const std::size_t columns = cells.front().size();
    const std::string_view codes = CodesOf(lineCount, columns);
    if (codes.empty()) return UnsupportedShape(lineCount, columns, linesRead);

    // The document letter: the best the shape takes, unless the reader saw
    // another letter there and gave the shape's letters little weight: that
    // letter is read as printed (and warned of) in the shape's own format.
    const CellScores& first = cells[0][0];
    char code = codes.front();
    for (char c : codes)
        if (first.score[static_cast<std::size_t>(ZoneCharIndex(c))] >
            first.score[static_cast<std::size_t>(ZoneCharIndex(code))])
            code = c;
    if (first.Best() != code && first.score[static_cast<std::size_t>(ZoneCharIndex(code))] < 0.2f) code = first.Best();
    DocumentKind kind = KindOf(lineCount, columns, code);
    if (kind == DocumentKind::Td3Passport) kind = PassportKindOfCells(cells);
    if (kind == DocumentKind::Td2Card && FrenchCardOfCells(cells)) kind = DocumentKind::FrenchIdentityCard;
    if (codes.find(code) == std::string_view::npos && !FollowsLayout(LayoutOf(kind), linesRead))
        return UnsupportedCode(code, lineCount, columns, linesRead);
    if (!Accepted(kind, options)) return Failure(NotAccepted(kind), linesRead);

    const Date today = options.today.value_or(Today());
    const Layout& layout = LayoutOf(kind);
    LaidOutCells reading = ApplyLayout(layout, cells);
    if (codes.find(code) == std::string_view::npos) {
        // The letter the kind was chosen by is the one the zone holds.
        CellReading& cell = reading[0][0];
        cell.chosen = code;
        cell.confidence = first.Confidence();
        cell.asRead = true;
    }
    const auto codeChoices = ChooseStateCodes(layout, reading);
    const auto repairs = RepairWithChecks(layout, reading, today);
    if (repairs.empty()) ConfirmByChecks(layout, reading, options.confidenceThreshold);
    SettleNamePadding(layout, reading);
    const auto lines = Lines(reading);

    Decoded decoded;
    decoded.kind = kind;
    decoded.linesRead = std::move(linesRead);
    decoded.linesRepaired = lines;
    for (const auto& choice : codeChoices)
        decoded.warnings.push_back(
            MakeWarning(WarningCode::StateCodeChosen, "Поле " + Quoted(choice.field->name) + ": прочитано " +
                                                          Quoted(choice.read) + ", такого кода нет в перечне; выбран " +
                                                          Quoted(choice.chosen) + " по оценкам знаков"));
    std::set<std::string> doubtful;
    for (const auto& repair : repairs) {
        // The character as the reader saw it (and as "mrz_read" shows it),
        // not the one the cell's rules made of it before the repair.
        const char read =
            decoded.linesRead[static_cast<std::size_t>(repair.line)][static_cast<std::size_t>(repair.column)];
        // The check may also give back the reader's own character where the
        // layout's prior had preferred another.
        const std::string message =
            read == repair.to
                ? "Знак (" + CellPlace(repair.line, repair.column) + ") " + Quoted(std::string(1, read)) +
                      " оставлен, как прочитан, вместо вероятного по формату " + Quoted(std::string(1, repair.from)) +
                      ", чтобы сошлась контрольная цифра: " + std::string(repair.check)
                : "Исправлен знак (" + CellPlace(repair.line, repair.column) + "): " + Quoted(std::string(1, read)) +
                      " → " + Quoted(std::string(1, repair.to)) +
                      ", чтобы сошлась контрольная цифра: " + std::string(repair.check);
        decoded.warnings.push_back(MakeWarning(WarningCode::CharacterRepaired, message));
        if (const FieldSpan* field = layout.FieldAt(repair.line, repair.column))
            doubtful.insert(std::string(field->key));
    }
    // A zone whose every check holds as read was read legibly: its names may
    // score lower (see kDefaultNameConfidenceThreshold).
    const float nameThreshold = repairs.empty() && AllChecksHold(layout, lines)
                                    ? std::min(options.nameConfidenceThreshold, options.confidenceThreshold)
                                    : options.confidenceThreshold;
    auto lowConfidence =
        LowConfidenceWarnings(layout, reading, options.confidenceThreshold, nameThreshold, repairs, doubtful);
    if (repairs.empty())
        for (auto& warning : RivalWarnings(layout, RivalReadings(layout, reading, today), doubtful))
            lowConfidence.push_back(std::move(warning));
    const bool confident = lowConfidence.empty() && repairs.empty();
    for (auto& warning : lowConfidence) decoded.warnings.push_back(std::move(warning));
    std::string doubt;
    if (!repairs.empty()) doubt = "знаки исправлены по контрольным цифрам";
    if (!lowConfidence.empty()) doubt += std::string(doubt.empty() ? "" : "; ") + "есть неуверенно прочитанные знаки";
    Finish(decoded, Interpret(layout, lines, today), confident, doubt, std::move(doubtful));
    return decoded;
}

}  // namespace tescaro::mrz
