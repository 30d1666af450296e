#include "sdk/mrz/Layout.h"

#include "sdk/mrz/CheckDigit.h"
#include "sdk/mrz/Transliteration.h"

#include <algorithm>

namespace tescaro::mrz {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

void Fill(Layout& layout, int line, int begin, int length, CellRule rule) {
    for (int i = begin; i < begin + length; ++i)
        layout.cells[static_cast<std::size_t>(line)][static_cast<std::size_t>(i)] = rule;
}

void Exact(Layout& layout, int line, int begin, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        Fill(layout, line, begin + static_cast<int>(i), 1, {CellClass::Exact, text[i]});
}

// A date: the year always in digits; month and day may be "<<" when unknown.
void DateCells(Layout& layout, int begin, bool mayBeUnknown) {
    Fill(layout, 1, begin, 2, {CellClass::Digit});
    Fill(layout, 1, begin + 2, 4, {mayBeUnknown ? CellClass::DigitOrFiller : CellClass::Digit});
}

// Checks and field spans of line 2 common to both kinds.
const std::vector<Span> kCompositeData = {{1, 0, 10}, {1, 13, 7}, {1, 21, 22}};

Layout MakeTd3() {
    Layout layout{DocumentKind::Td3Passport, {}, {}, {}};
    Exact(layout, 0, 0, "P");
    Fill(layout, 0, 1, 43, {CellClass::LetterOrFiller});
    Fill(layout, 1, 0, 9, {CellClass::AlnumOrFiller});
    Fill(layout, 1, 9, 1, {CellClass::Digit});
    Fill(layout, 1, 10, 3, {CellClass::LetterOrFiller});
    DateCells(layout, 13, true);
    Fill(layout, 1, 19, 1, {CellClass::Digit});
    Fill(layout, 1, 20, 1, {CellClass::Sex});
    DateCells(layout, 21, false);
    Fill(layout, 1, 27, 1, {CellClass::Digit});
    Fill(layout, 1, 28, 14, {CellClass::AlnumOrFiller});
    Fill(layout, 1, 42, 1, {CellClass::DigitOrFiller});
    Fill(layout, 1, 43, 1, {CellClass::Digit});

    layout.fields = {
        {"document_type", "Тип документа", {0, 0, 2}},
        {"issuing_state", "Государство выдачи", {0, 2, 3}},
        {"name", "Фамилия и имя", {0, 5, 39}},
        {"document_number", "Номер документа", {1, 0, 9}},
        {"nationality", "Гражданство", {1, 10, 3}},
        {"birth_date", "Дата рождения", {1, 13, 6}},
        {"sex", "Пол", {1, 20, 1}},
        {"expiry_date", "Дата окончания срока действия", {1, 21, 6}},
        {"optional_data", "Дополнительные данные", {1, 28, 14}},
    };
    layout.checks = {
        {"document_number", "Номер документа", {{1, 0, 9}}, 9, false},
        {"birth_date", "Дата рождения", {{1, 13, 6}}, 19, false},
        {"expiry_date", "Дата окончания срока действия", {{1, 21, 6}}, 27, false},
        {"optional_data", "Дополнительные данные", {{1, 28, 14}}, 42, true},
        {"composite", "Итоговая контрольная цифра", kCompositeData, 43, false},
    };
    return layout;
}

Layout MakeRussianInternal() {
    Layout layout{DocumentKind::RussianInternalPassport, {}, {}, {}};
    Exact(layout, 0, 0, "PNRUS");
    Fill(layout, 0, 5, 39, {CellClass::RussianName});
    Fill(layout, 1, 0, 10, {CellClass::Digit});
    Exact(layout, 1, 10, "RUS");
    DateCells(layout, 13, true);
    Fill(layout, 1, 19, 1, {CellClass::Digit});
    Fill(layout, 1, 20, 1, {CellClass::Sex});
    Fill(layout, 1, 21, 6, {CellClass::Filler});
    Fill(layout, 1, 27, 1, {CellClass::DigitOrFiller});
    Fill(layout, 1, 28, 13, {CellClass::Digit});
    Fill(layout, 1, 41, 1, {CellClass::Filler});
    Fill(layout, 1, 42, 2, {CellClass::Digit});

    layout.fields = {
        {"document_type", "Тип документа", {0, 0, 2}},
        {"issuing_state", "Государство выдачи", {0, 2, 3}},
        {"name", "Фамилия, имя и отчество", {0, 5, 39}},
        {"series_number", "Серия и номер паспорта", {1, 0, 9}},
        {"nationality", "Гражданство", {1, 10, 3}},
        {"birth_date", "Дата рождения", {1, 13, 6}},
        {"sex", "Пол", {1, 20, 1}},
        {"expiry_date", "Срок действия (не заполняется)", {1, 21, 6}},
        {"series_number", "Серия и номер паспорта", {1, 28, 1}},
        {"issue_date", "Дата выдачи", {1, 29, 6}},
        {"department_code", "Код подразделения", {1, 35, 6}},
    };
    layout.checks = {
        {"series_number", "Серия и номер паспорта", {{1, 0, 9}}, 9, false},
        {"birth_date", "Дата рождения", {{1, 13, 6}}, 19, false},
        {"expiry_date", "Срок действия (не заполняется)", {{1, 21, 6}}, 27, true},
        {"issue_data", "Серия, дата выдачи и код подразделения", {{1, 28, 14}}, 42, false},
        {"composite", "Итоговая контрольная цифра", kCompositeData, 43, false},
    };
    return layout;
}

}  // namespace

bool Allows(const CellRule& rule, char c) {
    switch (rule.cls) {
    case CellClass::Digit: return IsDigit(c);
    case CellClass::DigitOrFiller: return IsDigit(c) || c == '<';
    case CellClass::LetterOrFiller: return IsLetter(c) || c == '<';
    case CellClass::AlnumOrFiller: return IsDigit(c) || IsLetter(c) || c == '<';
    case CellClass::Filler: return c == '<';
    case CellClass::Sex: return c == 'M' || c == 'F' || c == '<';
    case CellClass::RussianName: return IsRussianNameChar(c);
    case CellClass::Exact: return c == rule.exact;
    }
    return false;
}

const FieldSpan* Layout::FieldAt(int line, int column) const {
    for (const auto& field : fields)
        if (field.span.line == line && column >= field.span.begin && column < field.span.begin + field.span.length)
            return &field;
    return nullptr;
}

const Layout& LayoutOf(DocumentKind kind) {
    static const Layout td3 = MakeTd3();
    static const Layout russian = MakeRussianInternal();
    return kind == DocumentKind::Td3Passport ? td3 : russian;
}

std::string CheckData(const CheckRule& rule, std::string_view line2) {
    std::string data;
    for (const auto& span : rule.data)
        data.append(line2.substr(static_cast<std::size_t>(span.begin), static_cast<std::size_t>(span.length)));
    return data;
}

bool CheckHolds(const CheckRule& rule, std::string_view line2) {
    const std::string data = CheckData(rule, line2);
    const char written = line2[static_cast<std::size_t>(rule.checkAt)];
    if (written == '<')
        return rule.fillerWhenEmpty && std::all_of(data.begin(), data.end(), [](char c) { return c == '<'; });
    return written == CheckDigitChar(data);
}

}  // namespace tescaro::mrz
