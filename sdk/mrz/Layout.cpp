#include "sdk/mrz/Layout.h"

#include "sdk/mrz/CheckDigit.h"
#include "sdk/mrz/Transliteration.h"

#include <algorithm>

namespace tescaro::mrz {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

constexpr std::string_view kNumber = "Номер документа";
constexpr std::string_view kBirth = "Дата рождения";
constexpr std::string_view kExpiry = "Дата окончания срока действия";
constexpr std::string_view kOptional = "Дополнительные данные";
constexpr std::string_view kComposite = "Итоговая контрольная цифра";

Layout Blank(DocumentKind kind, int lines, int columns) {
    Layout layout{kind, lines, columns, {}, {}, {}};
    layout.cells.assign(static_cast<std::size_t>(lines), std::vector<CellRule>(static_cast<std::size_t>(columns)));
    return layout;
}

void Fill(Layout& layout, int line, int begin, int length, CellClass cls, std::string_view chars = {}) {
    for (int i = begin; i < begin + length; ++i)
        layout.cells[static_cast<std::size_t>(line)][static_cast<std::size_t>(i)] = CellRule{cls, chars};
}

// Cells that hold exactly `text`; the string must outlive the layout.
void Exact(Layout& layout, int line, int begin, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        Fill(layout, line, begin + static_cast<int>(i), 1, CellClass::OneOf, text.substr(i, 1));
}

// A date: the year always in digits; month and day may be "<<" when unknown.
void DateCells(Layout& layout, int line, int begin, bool mayBeUnknown) {
    Fill(layout, line, begin, 2, CellClass::Digit);
    Fill(layout, line, begin + 2, 4, mayBeUnknown ? CellClass::DigitOrFiller : CellClass::Digit);
}

// The document code: the format's letters, then the issuer's type letter.
void CodeCells(Layout& layout, std::string_view letters, bool card) {
    Fill(layout, 0, 0, 1, CellClass::OneOf, letters);
    Fill(layout, 0, 1, 1, card ? CellClass::CardType : CellClass::LetterOrFiller);
    Fill(layout, 0, 2, 3, CellClass::LetterOrFiller);
}

FieldSpan Field(std::string_view key, std::string_view name, Span span, FieldType type = FieldType::Text,
                CenturyRule century = CenturyRule::NotInFuture) {
    return {key, name, span, type, century};
}

FieldSpan DocumentType() { return Field("document_type", "Тип документа", {0, 0, 2}); }
FieldSpan IssuingState() { return Field("issuing_state", "Государство выдачи", {0, 2, 3}, FieldType::StateCode); }

// Line 2 of TD3, TD2 and both visas up to the expiry check: number, its
// check, nationality, birth date and check, sex, expiry and check. The
// number's check comes first among the layout's checks; `numberOverflow` is
// where a longer number goes on (TD2).
void PassportLine2(Layout& layout, std::optional<Span> numberOverflow = std::nullopt) {
    Fill(layout, 1, 0, 9, CellClass::AlnumOrFiller);
    Fill(layout, 1, 10, 3, CellClass::LetterOrFiller);
    DateCells(layout, 1, 13, true);
    Fill(layout, 1, 19, 1, CellClass::Digit);
    Fill(layout, 1, 20, 1, CellClass::Sex);
    DateCells(layout, 1, 21, false);
    Fill(layout, 1, 27, 1, CellClass::Digit);
    layout.fields.push_back(Field("document_number", kNumber, {1, 0, 9}));
    layout.fields.push_back(Field("nationality", "Гражданство", {1, 10, 3}, FieldType::StateCode));
    layout.fields.push_back(Field("birth_date", kBirth, {1, 13, 6}, FieldType::Date));
    layout.fields.push_back(Field("sex", "Пол", {1, 20, 1}));
    layout.fields.push_back(Field("expiry_date", kExpiry, {1, 21, 6}, FieldType::Date, CenturyRule::Current));
    layout.checks.push_back({"document_number", kNumber, {{1, 0, 9}}, {1, 9}, false, numberOverflow});
    layout.checks.push_back({"birth_date", kBirth, {{1, 13, 6}}, {1, 19}, false, std::nullopt});
    layout.checks.push_back({"expiry_date", kExpiry, {{1, 21, 6}}, {1, 27}, false, std::nullopt});
}

Layout MakeTd3() {
    Layout layout = Blank(DocumentKind::Td3Passport, 2, 44);
    CodeCells(layout, "P", false);
    Fill(layout, 0, 5, 39, CellClass::LetterOrFiller);
    layout.fields = {DocumentType(), IssuingState(), Field("name", "Фамилия и имя", {0, 5, 39})};
    PassportLine2(layout);
    Fill(layout, 1, 9, 1, CellClass::Digit);
    Fill(layout, 1, 28, 14, CellClass::AlnumOrFiller);
    Fill(layout, 1, 42, 1, CellClass::DigitOrFiller);
    Fill(layout, 1, 43, 1, CellClass::Digit);
    layout.fields.push_back(Field("optional_data", kOptional, {1, 28, 14}));
    layout.checks.push_back({"optional_data", kOptional, {{1, 28, 14}}, {1, 42}, true, std::nullopt});
    layout.checks.push_back(
        {"composite", kComposite, {{1, 0, 10}, {1, 13, 7}, {1, 21, 22}}, {1, 43}, false, std::nullopt});
    return layout;
}

// TD1: line 1 code, issuer, number and optional data; line 2 dates, sex,
// nationality, optional data and the composite over both; line 3 the name.
Layout MakeTd1() {
    Layout layout = Blank(DocumentKind::Td1Card, 3, 30);
    CodeCells(layout, "IAC", true);
    Fill(layout, 0, 5, 9, CellClass::AlnumOrFiller);
    Fill(layout, 0, 14, 1, CellClass::DigitOrFiller);
    Fill(layout, 0, 15, 15, CellClass::AlnumOrFiller);
    DateCells(layout, 1, 0, true);
    Fill(layout, 1, 6, 1, CellClass::Digit);
    Fill(layout, 1, 7, 1, CellClass::Sex);
    DateCells(layout, 1, 8, false);
    Fill(layout, 1, 14, 1, CellClass::Digit);
    Fill(layout, 1, 15, 3, CellClass::LetterOrFiller);
    Fill(layout, 1, 18, 11, CellClass::AlnumOrFiller);
    Fill(layout, 1, 29, 1, CellClass::Digit);
    Fill(layout, 2, 0, 30, CellClass::LetterOrFiller);
    layout.fields = {
        DocumentType(),
        IssuingState(),
        Field("document_number", kNumber, {0, 5, 9}),
        Field("optional_data", kOptional, {0, 15, 15}),
        Field("birth_date", kBirth, {1, 0, 6}, FieldType::Date),
        Field("sex", "Пол", {1, 7, 1}),
        Field("expiry_date", kExpiry, {1, 8, 6}, FieldType::Date, CenturyRule::Current),
        Field("nationality", "Гражданство", {1, 15, 3}, FieldType::StateCode),
        Field("optional_data_2", "Дополнительные данные (строка 2)", {1, 18, 11}),
        Field("name", "Фамилия и имя", {2, 0, 30}),
    };
    layout.checks = {
        {"document_number", kNumber, {{0, 5, 9}}, {0, 14}, false, Span{0, 15, 15}},
        {"birth_date", kBirth, {{1, 0, 6}}, {1, 6}, false, std::nullopt},
        {"expiry_date", kExpiry, {{1, 8, 6}}, {1, 14}, false, std::nullopt},
        {"composite", kComposite, {{0, 5, 25}, {1, 0, 7}, {1, 8, 7}, {1, 18, 11}}, {1, 29}, false, std::nullopt},
    };
    return layout;
}

Layout MakeTd2() {
    Layout layout = Blank(DocumentKind::Td2Card, 2, 36);
    CodeCells(layout, "IAC", true);
    Fill(layout, 0, 5, 31, CellClass::LetterOrFiller);
    layout.fields = {DocumentType(), IssuingState(), Field("name", "Фамилия и имя", {0, 5, 31})};
    PassportLine2(layout, Span{1, 28, 7});
    Fill(layout, 1, 9, 1, CellClass::DigitOrFiller);
    Fill(layout, 1, 28, 7, CellClass::AlnumOrFiller);
    Fill(layout, 1, 35, 1, CellClass::Digit);
    layout.fields.push_back(Field("optional_data", kOptional, {1, 28, 7}));
    layout.checks.push_back(
        {"composite", kComposite, {{1, 0, 10}, {1, 13, 7}, {1, 21, 14}}, {1, 35}, false, std::nullopt});
    return layout;
}

// MRV-A (44) and MRV-B (36): no check over the optional data, no composite.
Layout MakeVisa(DocumentKind kind, int columns) {
    Layout layout = Blank(kind, 2, columns);
    CodeCells(layout, "V", false);
    Fill(layout, 0, 5, columns - 5, CellClass::LetterOrFiller);
    layout.fields = {DocumentType(), IssuingState(), Field("name", "Фамилия и имя", {0, 5, columns - 5})};
    PassportLine2(layout);
    Fill(layout, 1, 9, 1, CellClass::Digit);
    Fill(layout, 1, 28, columns - 28, CellClass::AlnumOrFiller);
    layout.fields.push_back(Field("optional_data", kOptional, {1, 28, columns - 28}));
    return layout;
}

Layout MakeRussianInternal() {
    Layout layout = Blank(DocumentKind::RussianInternalPassport, 2, 44);
    Exact(layout, 0, 0, "PNRUS");
    Fill(layout, 0, 5, 39, CellClass::RussianName);
    Fill(layout, 1, 0, 10, CellClass::Digit);
    Exact(layout, 1, 10, "RUS");
    DateCells(layout, 1, 13, true);
    Fill(layout, 1, 19, 1, CellClass::Digit);
    Fill(layout, 1, 20, 1, CellClass::Sex);
    Fill(layout, 1, 21, 6, CellClass::Filler);
    Fill(layout, 1, 27, 1, CellClass::DigitOrFiller);
    Fill(layout, 1, 28, 13, CellClass::Digit);
    Fill(layout, 1, 41, 1, CellClass::Filler);
    Fill(layout, 1, 42, 2, CellClass::Digit);

    layout.fields = {
        DocumentType(),
        Field("issuing_state", "Государство выдачи", {0, 2, 3}),
        Field("name", "Фамилия, имя и отчество", {0, 5, 39}),
        Field("series_number", "Серия и номер паспорта", {1, 0, 9}),
        Field("nationality", "Гражданство", {1, 10, 3}),
        Field("birth_date", kBirth, {1, 13, 6}, FieldType::Date),
        Field("sex", "Пол", {1, 20, 1}),
        Field("expiry_date", "Срок действия (не заполняется)", {1, 21, 6}),
        Field("series_number", "Серия и номер паспорта", {1, 28, 1}),
        Field("issue_date", "Дата выдачи", {1, 29, 6}, FieldType::Date),
        Field("department_code", "Код подразделения", {1, 35, 6}),
    };
    layout.checks = {
        {"series_number", "Серия и номер паспорта", {{1, 0, 9}}, {1, 9}, false, std::nullopt},
        {"birth_date", kBirth, {{1, 13, 6}}, {1, 19}, false, std::nullopt},
        {"expiry_date", "Срок действия (не заполняется)", {{1, 21, 6}}, {1, 27}, true, std::nullopt},
        {"issue_data", "Серия, дата выдачи и код подразделения", {{1, 28, 14}}, {1, 42}, false, std::nullopt},
        {"composite", kComposite, {{1, 0, 10}, {1, 13, 7}, {1, 21, 22}}, {1, 43}, false, std::nullopt},
    };
    return layout;
}

// The French national identity card of 1988-2021, 2 lines of 36. Line 1:
// "IDFRA", the surname (25), the issuing office (department and office, or
// fillers). Line 2: the card number (12: year and month of issue, department,
// a serial number) and its check, the given names (14, "<<" between names),
// the birth date and its check, the sex, and a check over both lines. There is
// no nationality and no expiry date in this zone.
Layout MakeFrenchIdentityCard() {
    Layout layout = Blank(DocumentKind::FrenchIdentityCard, 2, 36);
    Exact(layout, 0, 0, "IDFRA");
    Fill(layout, 0, 5, 25, CellClass::LetterOrFiller);
    Fill(layout, 0, 30, 3, CellClass::AlnumOrFiller);
    Fill(layout, 0, 33, 3, CellClass::DigitOrFiller);
    Fill(layout, 1, 0, 4, CellClass::Digit);
    Fill(layout, 1, 4, 3, CellClass::AlnumOrFiller);
    Fill(layout, 1, 7, 6, CellClass::Digit);
    Fill(layout, 1, 13, 14, CellClass::LetterOrFiller);
    DateCells(layout, 1, 27, true);
    Fill(layout, 1, 33, 1, CellClass::Digit);
    Fill(layout, 1, 34, 1, CellClass::Sex);
    Fill(layout, 1, 35, 1, CellClass::Digit);
    layout.fields = {
        DocumentType(),
        IssuingState(),
        Field("surname", "Фамилия", {0, 5, 25}),
        Field("issuing_office", "Подразделение, выдавшее документ", {0, 30, 6}),
        Field("document_number", kNumber, {1, 0, 12}),
        Field("given_names", "Имя", {1, 13, 14}),
        Field("birth_date", kBirth, {1, 27, 6}, FieldType::Date),
        Field("sex", "Пол", {1, 34, 1}),
    };
    layout.checks = {
        {"document_number", kNumber, {{1, 0, 12}}, {1, 12}, false, std::nullopt},
        {"birth_date", kBirth, {{1, 27, 6}}, {1, 33}, false, std::nullopt},
        {"composite", kComposite, {{0, 0, 36}, {1, 0, 35}}, {1, 35}, false, std::nullopt},
    };
    return layout;
}

char At(const ZoneLines& lines, CellAt cell) {
    return lines[static_cast<std::size_t>(cell.line)][static_cast<std::size_t>(cell.column)];
}

std::string_view Text(const ZoneLines& lines, const Span& span) {
    return std::string_view(lines[static_cast<std::size_t>(span.line)])
        .substr(static_cast<std::size_t>(span.begin), static_cast<std::size_t>(span.length));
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
        case CellClass::OneOf: return c != '\0' && rule.chars.find(c) != std::string_view::npos;
        case CellClass::CardType: return (IsLetter(c) && c != 'V') || c == '<';
    }
    return false;
}

const CellRule& Layout::Rule(int line, int column) const {
    return cells[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)];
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
    static const Layout td1 = MakeTd1();
    static const Layout td2 = MakeTd2();
    static const Layout mrvA = MakeVisa(DocumentKind::MrvAVisa, 44);
    static const Layout mrvB = MakeVisa(DocumentKind::MrvBVisa, 36);
    static const Layout french = MakeFrenchIdentityCard();
    switch (kind) {
        case DocumentKind::Td3Passport: return td3;
        case DocumentKind::RussianInternalPassport: return russian;
        case DocumentKind::Td1Card: return td1;
        case DocumentKind::Td2Card: return td2;
        case DocumentKind::MrvAVisa: return mrvA;
        case DocumentKind::MrvBVisa: return mrvB;
        case DocumentKind::FrenchIdentityCard: return french;
    }
    return td3;
}

std::optional<Overflow> OverflowOf(const CheckRule& rule, const ZoneLines& lines) {
    if (!rule.overflow || At(lines, rule.checkAt) != '<') return std::nullopt;
    const std::string_view run = Text(lines, *rule.overflow);
    const auto end = std::min(run.find('<'), run.size());
    if (end == 0) return std::nullopt;
    return Overflow{static_cast<int>(end) - 1, {rule.overflow->line, rule.overflow->begin + static_cast<int>(end) - 1}};
}

std::string CheckData(const CheckRule& rule, const ZoneLines& lines) {
    std::string data;
    for (const auto& span : rule.data) data.append(Text(lines, span));
    if (const auto overflow = OverflowOf(rule, lines))
        data.append(Text(lines, {rule.overflow->line, rule.overflow->begin, overflow->length}));
    return data;
}

bool CheckHolds(const CheckRule& rule, const ZoneLines& lines) {
    const std::string data = CheckData(rule, lines);
    if (const auto overflow = OverflowOf(rule, lines))
        return overflow->length > 0 && At(lines, overflow->check) == CheckDigitChar(data);
    const char written = At(lines, rule.checkAt);
    if (written == '<')
        return rule.fillerWhenEmpty && std::all_of(data.begin(), data.end(), [](char c) { return c == '<'; });
    return written == CheckDigitChar(data);
}

bool AllChecksHold(const Layout& layout, const ZoneLines& lines) {
    return std::all_of(layout.checks.begin(), layout.checks.end(),
                       [&](const CheckRule& rule) { return CheckHolds(rule, lines); });
}

std::vector<CellAt> CoveredCells(const CheckRule& rule, const ZoneLines& lines) {
    std::vector<CellAt> cells;
    for (const auto& span : rule.data)
        for (int i = span.begin; i < span.begin + span.length; ++i) cells.push_back({span.line, i});
    cells.push_back(rule.checkAt);
    if (const auto overflow = OverflowOf(rule, lines))
        for (int i = 0; i <= overflow->length; ++i) cells.push_back({rule.overflow->line, rule.overflow->begin + i});
    return cells;
}

}  // namespace tescaro::mrz
