#include "sdk/mrz/Interpreter.h"

#include "sdk/mrz/CheckDigit.h"
#include "sdk/mrz/StateCodes.h"
#include "sdk/mrz/Transliteration.h"
#include "sdk/mrz/ZoneText.h"

#include <algorithm>

namespace tescaro::mrz {
namespace {

std::string_view Cells(const ZoneLines& lines, const Span& span) {
    return std::string_view(lines[static_cast<std::size_t>(span.line)])
        .substr(static_cast<std::size_t>(span.begin), static_cast<std::size_t>(span.length));
}

std::string Quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

class Builder {
public:
    Builder(const Layout& layout, const ZoneLines& lines, const Date& today)
        : layout_(layout), lines_(lines), today_(today) {}

    Interpretation Run() {
        CheckLayout();
        CheckDigits();
        CheckStateCodes();
        if (layout_.kind == DocumentKind::RussianInternalPassport)
            RussianFields();
        else if (layout_.kind == DocumentKind::FrenchIdentityCard)
            FrenchFields();
        else
            IcaoFields();
        NoteFullNameField();
        return std::move(result_);
    }

private:
    std::string_view At(int line, int begin, int length) const { return Cells(lines_, {line, begin, length}); }
    char Char(int line, int column) const {
        return lines_[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)];
    }

    std::optional<bool> CheckOf(std::string_view key) const {
        for (const auto& check : result_.checks)
            if (check.key == key) return check.valid;
        return std::nullopt;
    }

    void Warn(WarningCode code, std::string message) {
        result_.warnings.push_back(MakeWarning(code, std::move(message)));
    }

    void Add(std::string key, std::string name, std::string value, std::string mrzText,
             std::optional<bool> checkValid = std::nullopt) {
        result_.fields.push_back({std::move(key), std::move(name), std::move(value), std::move(mrzText), checkValid});
    }

    void Malformed(const FieldSpan* field) {
        result_.wellFormed = false;
        if (field == nullptr) return;
        const std::string key(field->key);
        auto& keys = result_.malformedFields;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }

    void CheckLayout() {
        bool codeWarned = false;
        for (int line = 0; line < layout_.lines; ++line) {
            for (int column = 0; column < layout_.columns; ++column) {
                const char c = Char(line, column);
                const auto& rule = layout_.Rule(line, column);
                if (Allows(rule, c)) continue;
                const FieldSpan* field = layout_.FieldAt(line, column);
                Malformed(field);
                // A document code outside the format's list is one finding,
                // whichever of its letters is odd.
                if (field != nullptr && field->key == "document_type") {
                    if (!codeWarned)
                        Warn(WarningCode::UnknownDocumentCode,
                             "Код документа " + Quoted(Cells(lines_, field->span)) + " (" +
                                 CellPlace(field->span.line, field->span.begin) + ") не входит в перечень кодов " +
                                 "документов этого формата; прочитан как напечатан");
                    codeWarned = true;
                    continue;
                }
                std::string where = field ? " в поле " + Quoted(field->name) : std::string(" в контрольной цифре");
                if (rule.cls == CellClass::OneOf)
                    Warn(WarningCode::UnexpectedCharacter,
                         "Знак " + Quoted(std::string(1, c)) + where + " (" + CellPlace(line, column) +
                             "): ожидается " + (rule.chars.size() == 1 ? "" : "один из ") + Quoted(rule.chars));
                else
                    Warn(WarningCode::UnexpectedCharacter, "Знак " + Quoted(std::string(1, c)) + " не может стоять" +
                                                               where + " (" + CellPlace(line, column) + ")");
            }
        }
    }

    void CheckDigits() {
        for (const auto& rule : layout_.checks) {
            const bool valid = CheckHolds(rule, lines_);
            const auto overflow = OverflowOf(rule, lines_);
            const CellAt at = overflow ? overflow->check : rule.checkAt;
            result_.checks.push_back(
                {std::string(rule.key), std::string(rule.name), at.line + 1, at.column + 1, valid});
            if (valid) continue;
            result_.allChecksHold = false;
            const char expected = CheckDigitChar(CheckData(rule, lines_));
            std::string message = "Не сходится контрольная цифра: " + std::string(rule.name) + " (" +
                                  CellPlace(at.line, at.column) + "): записано " +
                                  Quoted(std::string(1, Char(at.line, at.column)));
            if (expected != '\0') message += ", по данным должно быть " + Quoted(std::string(1, expected));
            Warn(WarningCode::CheckDigitMismatch, message);
        }
    }

    // Codes of states and organisations must be on the list.
    void CheckStateCodes() {
        for (const auto& field : layout_.fields) {
            if (field.type != FieldType::StateCode) continue;
            const std::string text(Cells(lines_, field.span));
            if (IsStateCode(text)) continue;
            Malformed(&field);
            Warn(WarningCode::UnknownStateCode,
                 "Поле " + Quoted(field.name) + " (" + CellPlace(field.span.line, field.span.begin) + "): код " +
                     Quoted(text) + " не входит в перечень кодов государств и организаций");
        }
    }

    const FieldSpan& FieldOf(std::string_view key) const {
        for (const auto& field : layout_.fields)
            if (field.key == key) return field;
        return layout_.fields.front();
    }

    void DateField(std::string key, std::string name, const FieldSpan& span, std::optional<bool> check) {
        const std::string text(Cells(lines_, span.span));
        const auto date = FromYymmdd(text, span.century, today_);
        if (!date) {
            Malformed(&span);
            Warn(WarningCode::InvalidDate, "Поле " + Quoted(name) + " (" + CellPlace(span.span.line, span.span.begin) +
                                               "): " + Quoted(text) + " не является датой");
        }
        Add(std::move(key), std::move(name), date ? FormatDate(*date) : std::string(), text, check);
    }
    void SexField(const Span& span) {
        const char c = Char(span.line, span.begin);
        std::string value = c == 'M' ? "М" : c == 'F' ? "Ж" : c == '<' ? "не указан" : std::string();
        Add("sex", "Пол", std::move(value), std::string(1, c));
    }

    void CodeField(std::string key, std::string name, int line, int begin, int length) {
        const std::string text(At(line, begin, length));
        Add(std::move(key), std::move(name), TrimFillers(text), text);
    }

    // Name field: primary identifier, "<<", secondary identifier.
    NameHalves NameField() const { return SplitNameField(Cells(lines_, FieldOf("name").span)); }

    void CodeField(const FieldSpan& span) {
        CodeField(std::string(span.key), std::string(span.name), span.span.line, span.span.begin, span.span.length);
    }

    // Every ICAO format, in the order its fields stand in the zone. A card's
    // long document number takes the head of the optional data it spills into.
    void IcaoFields() {
        const CheckRule* numberCheck = nullptr;
        for (const auto& rule : layout_.checks)
            if (rule.key == "document_number") numberCheck = &rule;
        const auto overflow = numberCheck ? OverflowOf(*numberCheck, lines_) : std::nullopt;
        // The number's characters in the optional data, or none.
        const Span spill = overflow ? Span{numberCheck->overflow->line, numberCheck->overflow->begin, overflow->length}
                                    : Span{-1, 0, 0};
        for (const auto& field : layout_.fields) {
            const std::string text(Cells(lines_, field.span));
            const std::string key(field.key);
            if (key == "name") {
                const auto [primary, secondary] = NameField();
                Add("surname", "Фамилия", JoinParts(FillerSeparatedParts(primary), " "), primary);
                Add("given_names", "Имя", JoinParts(FillerSeparatedParts(secondary), " "), secondary);
            } else if (key == "document_number") {
                std::string number = text;
                if (spill.line >= 0) number += std::string(Cells(lines_, spill));
                Add(key, std::string(field.name), TrimFillers(number), number, CheckOf(key));
            } else if (field.type == FieldType::Date) {
                DateField(key, std::string(field.name), field, CheckOf(key));
            } else if (key == "sex") {
                SexField(field.span);
            } else if (key == "optional_data" || key == "optional_data_2") {
                std::string optional = text;
                // After the number's spill and its check digit comes one filler.
                if (spill.line == field.span.line && spill.begin == field.span.begin)
                    optional = optional.substr(std::min(optional.size(), static_cast<std::size_t>(spill.length) + 2));
                Add(key, std::string(field.name), TrimFillers(optional), optional, CheckOf(key));
            } else {
                CodeField(field);
            }
        }
    }

    void RussianFields() {
        CodeField("document_type", "Тип документа", 0, 0, 2);
        CodeField("issuing_state", "Государство выдачи", 0, 2, 3);
        const auto [primary, secondary] = NameField();
        std::vector<std::string> surname;
        for (const auto& part : FillerSeparatedParts(primary)) surname.push_back(ZoneToRussian(part));
        const auto given = FillerSeparatedParts(secondary);
        std::vector<std::string> givenRussian;
        for (const auto& part : given) givenRussian.push_back(ZoneToRussian(part));
        Add("surname", "Фамилия", JoinParts(surname, "-"), primary);
        Add("given_names", "Имя", givenRussian.empty() ? std::string() : givenRussian.front(),
            given.empty() ? std::string() : given.front());
        Add("patronymic", "Отчество", JoinParts(givenRussian, " ", 1), JoinParts(given, "<", 1));

        const bool numberCheck = CheckOf("series_number").value_or(false);
        const bool issueCheck = CheckOf("issue_data").value_or(false);
        const std::string series = std::string(At(1, 0, 3)) + Char(1, 28);
        const std::string number(At(1, 3, 6));
        Add("series_number", "Серия и номер паспорта", series.substr(0, 2) + " " + series.substr(2, 2) + " " + number,
            series + number, numberCheck && issueCheck);
        CodeField("nationality", "Гражданство", 1, 10, 3);
        DateField("birth_date", "Дата рождения", FieldOf("birth_date"), CheckOf("birth_date"));
        SexField(FieldOf("sex").span);
        DateField("issue_date", "Дата выдачи", FieldOf("issue_date"), issueCheck);
        const std::string department(At(1, 35, 6));
        Add("department_code", "Код подразделения", department.substr(0, 3) + "-" + department.substr(3), department,
            issueCheck);
    }

    // The French card: surname and given names in fields of their own, the
    // number with its check, no nationality and no expiry.
    void FrenchFields() {
        for (const auto& field : layout_.fields) {
            const std::string text(Cells(lines_, field.span));
            const std::string key(field.key);
            if (key == "surname" || key == "given_names")
                Add(key, std::string(field.name), JoinParts(FillerSeparatedParts(text), " "), TrimFillers(text));
            else if (field.type == FieldType::Date)
                DateField(key, std::string(field.name), field, CheckOf(key));
            else if (key == "sex")
                SexField(field.span);
            else if (key == "document_number")
                Add(key, std::string(field.name), text, text, CheckOf(key));
            else
                CodeField(field);
        }
    }

    // A name field filled to its last cell may hold a shortened name.
    void NoteFullNameField() {
        const bool french = layout_.kind == DocumentKind::FrenchIdentityCard;
        const auto& name = FieldOf(french ? "surname" : "name").span;
        if (Char(name.line, name.begin + name.length - 1) == '<') return;
        Warn(WarningCode::NameMayBeTruncated,
             "Поле имени заполнено до последней позиции: имя могло быть сокращено, полное написание — в визуальной "
             "зоне");
    }

    const Layout& layout_;
    const ZoneLines& lines_;
    Date today_;
    Interpretation result_;
};

}  // namespace

std::string CellPlace(int line, int column) {
    return "строка " + std::to_string(line + 1) + ", позиция " + std::to_string(column + 1);
}

Interpretation Interpret(const Layout& layout, const ZoneLines& lines, const Date& today) {
    return Builder(layout, lines, today).Run();
}

}  // namespace tescaro::mrz
