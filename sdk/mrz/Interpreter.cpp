#include "sdk/mrz/Interpreter.h"

#include "sdk/mrz/CheckDigit.h"
#include "sdk/mrz/Transliteration.h"
#include "sdk/mrz/ZoneText.h"

#include <algorithm>

namespace tescaro::mrz {
namespace {

std::string_view Cells(const std::array<std::string, 2>& lines, const Span& span) {
    return std::string_view(lines[static_cast<std::size_t>(span.line)])
        .substr(static_cast<std::size_t>(span.begin), static_cast<std::size_t>(span.length));
}

std::string Quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

class Builder {
public:
    Builder(const Layout& layout, const std::array<std::string, 2>& lines, const Date& today)
        : layout_(layout), lines_(lines), today_(today) {}

    Interpretation Run() {
        CheckLayout();
        CheckDigits();
        if (layout_.kind == DocumentKind::Td3Passport) Td3Fields();
        else RussianFields();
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

    void Warn(std::string code, std::string message) {
        result_.warnings.push_back({std::move(code), std::move(message)});
    }

    void Add(std::string key, std::string name, std::string value, std::string mrzText,
             std::optional<bool> checkValid = std::nullopt) {
        result_.fields.push_back({std::move(key), std::move(name), std::move(value), std::move(mrzText), checkValid});
    }

    void CheckLayout() {
        for (int line = 0; line < kZoneLines; ++line) {
            for (int column = 0; column < kZoneColumns; ++column) {
                const char c = Char(line, column);
                const auto& rule = layout_.cells[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)];
                if (Allows(rule, c)) continue;
                result_.wellFormed = false;
                const FieldSpan* field = layout_.FieldAt(line, column);
                std::string where = field ? " в поле " + Quoted(field->name) : std::string(" в контрольной цифре");
                if (rule.cls == CellClass::Exact)
                    Warn("UnexpectedCharacter", "Знак " + Quoted(std::string(1, c)) + where + " (" +
                                                    CellPlace(line, column) + "): ожидается " +
                                                    Quoted(std::string(1, rule.exact)));
                else
                    Warn("UnexpectedCharacter",
                         "Знак " + Quoted(std::string(1, c)) + " не может стоять" + where + " (" + CellPlace(line, column) + ")");
            }
        }
    }

    void CheckDigits() {
        for (const auto& rule : layout_.checks) {
            const bool valid = CheckHolds(rule, lines_[1]);
            result_.checks.push_back({std::string(rule.key), std::string(rule.name), 2, rule.checkAt + 1, valid});
            if (valid) continue;
            result_.allChecksHold = false;
            const char expected = CheckDigitChar(CheckData(rule, lines_[1]));
            std::string message = "Не сходится контрольная цифра: " + std::string(rule.name) + " (" +
                                  CellPlace(1, rule.checkAt) + "): записано " +
                                  Quoted(std::string(1, Char(1, rule.checkAt)));
            if (expected != '\0') message += ", по данным должно быть " + Quoted(std::string(1, expected));
            Warn("CheckDigitMismatch", message);
        }
    }

    void DateField(std::string key, std::string name, int begin, CenturyRule rule, std::optional<bool> check) {
        const std::string text(At(1, begin, 6));
        const auto date = FromYymmdd(text, rule, today_);
        if (!date) {
            result_.wellFormed = false;
            Warn("InvalidDate", "Поле " + Quoted(name) + " (" + CellPlace(1, begin) + "): " + Quoted(text) +
                                    " не является датой");
        }
        Add(std::move(key), std::move(name), date ? FormatDate(*date) : std::string(), text, check);
    }

    void SexField() {
        const char c = Char(1, 20);
        std::string value = c == 'M' ? "М" : c == 'F' ? "Ж" : c == '<' ? "не указан" : std::string();
        Add("sex", "Пол", std::move(value), std::string(1, c));
    }

    void CodeField(std::string key, std::string name, int line, int begin, int length) {
        const std::string text(At(line, begin, length));
        Add(std::move(key), std::move(name), TrimFillers(text), text);
    }

    // Name field: primary identifier, "<<", secondary identifier.
    NameHalves NameField() const { return SplitNameField(At(0, 5, 39)); }

    void Td3Fields() {
        CodeField("document_type", "Тип документа", 0, 0, 2);
        CodeField("issuing_state", "Государство выдачи", 0, 2, 3);
        const auto [primary, secondary] = NameField();
        Add("surname", "Фамилия", JoinParts(FillerSeparatedParts(primary), " "), primary);
        Add("given_names", "Имя", JoinParts(FillerSeparatedParts(secondary), " "), secondary);
        const std::string number(At(1, 0, 9));
        Add("document_number", "Номер документа", TrimFillers(number), number, CheckOf("document_number"));
        CodeField("nationality", "Гражданство", 1, 10, 3);
        DateField("birth_date", "Дата рождения", 13, CenturyRule::NotInFuture, CheckOf("birth_date"));
        SexField();
        DateField("expiry_date", "Дата окончания срока действия", 21, CenturyRule::Current, CheckOf("expiry_date"));
        const std::string optional(At(1, 28, 14));
        Add("optional_data", "Дополнительные данные", TrimFillers(optional), optional, CheckOf("optional_data"));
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
        DateField("birth_date", "Дата рождения", 13, CenturyRule::NotInFuture, CheckOf("birth_date"));
        SexField();
        DateField("issue_date", "Дата выдачи", 29, CenturyRule::NotInFuture, issueCheck);
        const std::string department(At(1, 35, 6));
        Add("department_code", "Код подразделения", department.substr(0, 3) + "-" + department.substr(3), department,
            issueCheck);
    }

    // A name field filled to its last cell may hold a shortened name.
    void NoteFullNameField() {
        if (Char(0, 43) == '<') return;
        Warn("NameMayBeTruncated",
             "Поле имени заполнено до последней позиции: имя могло быть сокращено, полное написание — в визуальной зоне");
    }

    const Layout& layout_;
    const std::array<std::string, 2>& lines_;
    Date today_;
    Interpretation result_;
};

}  // namespace

std::string CellPlace(int line, int column) {
    return "строка " + std::to_string(line + 1) + ", позиция " + std::to_string(column + 1);
}

Interpretation Interpret(const Layout& layout, const std::array<std::string, 2>& lines, const Date& today) {
    return Builder(layout, lines, today).Run();
}

}  // namespace tescaro::mrz
