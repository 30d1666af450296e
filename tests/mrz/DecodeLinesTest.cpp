#include "sdk/mrz/Decoder.h"
#include "sdk/mrz/Encoder.h"

#include "ZoneSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tescaro::mrz {
namespace {

using testing::FixCheck;
using testing::FixComposite;
using testing::kFrenchCard;
using testing::kMrvASpecimen;
using testing::kMrvBSpecimen;
using testing::kRussianCitizen;
using testing::kTd1Specimen;
using testing::kTd2Specimen;
using testing::kTd3Specimen;
using testing::kToday;
using testing::Line;

DecodeOptions Options() {
    DecodeOptions options;
    options.today = kToday;
    return options;
}

bool HasWarning(const Decoded& decoded, std::string_view code) {
    return std::any_of(decoded.warnings.begin(), decoded.warnings.end(),
                       [&](const Warning& w) { return w.code == code; });
}

std::string Value(const Decoded& decoded, std::string_view key) {
    const Field* field = decoded.Find(key);
    return field ? field->value : "<missing " + std::string(key) + ">";
}

std::string Dump(const Decoded& decoded) {
    std::string out = std::string(StatusName(decoded.status)) + ": " + decoded.message + "\n";
    for (const auto& w : decoded.warnings) out += "  " + w.code + ": " + w.message + "\n";
    return out;
}

void ExpectFields(const Decoded& decoded, const std::map<std::string, std::string>& expected) {
    for (const auto& [key, value] : expected) EXPECT_EQ(Value(decoded, key), value) << key << "\n" << Dump(decoded);
}

TEST(DecodeLines, Td3Specimen) {
    const Decoded decoded = DecodeLines(kTd3Specimen, Options());
    EXPECT_EQ(decoded.status, Status::Success) << Dump(decoded);
    EXPECT_EQ(decoded.kind, DocumentKind::Td3Passport);
    ExpectFields(decoded, {{"document_type", "P"},
                           {"issuing_state", "UTO"},
                           {"surname", "ERIKSSON"},
                           {"given_names", "ANNA MARIA"},
                           {"document_number", "L898902C3"},
                           {"nationality", "UTO"},
                           {"birth_date", "12.08.1974"},
                           {"sex", "Ж"},
                           {"expiry_date", "15.04.2012"},
                           {"optional_data", "ZE184226B"}});
    EXPECT_EQ(decoded.Find("document_number")->mrzText, "L898902C3");
    EXPECT_EQ(decoded.Find("document_number")->checkValid, true);
    EXPECT_EQ(decoded.Find("surname")->checkValid, std::nullopt);  // line 1 has no check digit
    EXPECT_TRUE(decoded.warnings.empty()) << Dump(decoded);
    EXPECT_EQ(decoded.linesRepaired, kTd3Specimen);
}

TEST(DecodeLines, RussianInternalPassport) {
    const Decoded decoded = DecodeLines(kRussianCitizen, Options());
    EXPECT_EQ(decoded.status, Status::Success) << Dump(decoded);
    EXPECT_EQ(decoded.kind, DocumentKind::RussianInternalPassport);
    ExpectFields(decoded, {{"document_type", "PN"},
                           {"issuing_state", "RUS"},
                           {"surname", "ИВАНОВ"},
                           {"given_names", "АЛЕКСЕЙ"},
                           {"patronymic", "ПЕТРОВИЧ"},
                           {"series_number", "45 09 123456"},
                           {"nationality", "RUS"},
                           {"birth_date", "15.03.1985"},
                           {"sex", "М"},
                           {"issue_date", "20.04.2010"},
                           {"department_code", "770-001"}});
    EXPECT_EQ(decoded.Find("expiry_date"), nullptr);  // not written in this passport
    EXPECT_EQ(decoded.Find("series_number")->mrzText, "4509123456");
}

struct BrokenCheck {
    const char* what;
    const std::vector<std::string>* zone;
    std::size_t column;  // 0-based cell of line 2 to change
    const char* check;  // key of the check that must fail
};

// Changing a check digit, or a cell it covers, must fail that check and make
// the result partial, with a warning.
TEST(DecodeLines, EachBrokenCheckIsReported) {
    const BrokenCheck cases[] = {
        {"TD3 number check", &kTd3Specimen, 9, "document_number"},
        {"TD3 number cell", &kTd3Specimen, 2, "document_number"},
        {"TD3 birth check", &kTd3Specimen, 19, "birth_date"},
        {"TD3 birth cell", &kTd3Specimen, 17, "birth_date"},
        {"TD3 expiry check", &kTd3Specimen, 27, "expiry_date"},
        {"TD3 optional check", &kTd3Specimen, 42, "optional_data"},
        {"TD3 optional cell", &kTd3Specimen, 30, "optional_data"},
        {"TD3 composite", &kTd3Specimen, 43, "composite"},
        {"RU number check", &kRussianCitizen, 9, "series_number"},
        {"RU birth check", &kRussianCitizen, 19, "birth_date"},
        {"RU series digit", &kRussianCitizen, 28, "issue_data"},
        {"RU department cell", &kRussianCitizen, 37, "issue_data"},
        {"RU issue check", &kRussianCitizen, 42, "issue_data"},
        {"RU composite", &kRussianCitizen, 43, "composite"},
    };
    for (const auto& c : cases) {
        auto lines = *c.zone;
        char& cell = lines[1][c.column];
        cell = cell == '9' ? '1' : static_cast<char>(cell + 1);  // stays a digit or letter of its kind
        const Decoded decoded = DecodeLines(lines, Options());
        EXPECT_EQ(decoded.status, Status::Partial) << c.what << "\n" << Dump(decoded);
        EXPECT_TRUE(HasWarning(decoded, "CheckDigitMismatch")) << c.what;
        const auto check = std::find_if(decoded.checks.begin(), decoded.checks.end(),
                                        [&](const Check& k) { return k.key == c.check; });
        ASSERT_NE(check, decoded.checks.end()) << c.what;
        EXPECT_FALSE(check->valid) << c.what;
    }
}

TEST(DecodeLines, FieldsReportTheirOwnCheck) {
    auto lines = kRussianCitizen;
    lines[1][30] = '2';  // issue date 100420 -> 120420; the check at 43 no longer holds
    const Decoded decoded = DecodeLines(lines, Options());
    EXPECT_EQ(decoded.Find("issue_date")->checkValid, false);
    EXPECT_EQ(decoded.Find("department_code")->checkValid, false);
    EXPECT_EQ(decoded.Find("series_number")->checkValid, false);  // its 4th digit is under the same check
    EXPECT_EQ(decoded.Find("birth_date")->checkValid, true);
}

struct ValidVariant {
    const char* what;
    std::vector<std::string> lines;
    std::map<std::string, std::string> fields;
};

TEST(DecodeLines, ValidVariants) {
    auto zeroCheck = std::vector<std::string>{
        Line("P<D<<MUSTERMANN<<ERIKA"),
        "AB12345671D<<0311292M3301018<<<<<<<<<<<<<<08",
    };
    auto fillerCheck = zeroCheck;
    fillerCheck[1][42] = '<';
    auto unknownBirth = kTd3Specimen;
    unknownBirth[1].replace(13, 6, "74<<<<");
    FixCheck(unknownBirth[1], 13, 6, 19);
    auto yo = kRussianCitizen;
    yo[0] = Line("PNRUSF2DOROV<<FEDOR<SEM2NOVI3");
    auto digits = kRussianCitizen;
    digits[0] = Line("PNRUS4I4KINA<<NATAL98<IL9INI3NA");
    auto compound = kRussianCitizen;
    compound[0] = Line("PNRUSSALTYKOV<WEDRIN<<MIHAIL<EVGRAFOVI3");
    auto noPatronymic = kRussianCitizen;
    noPatronymic[0] = Line("PNRUSKIM<<ANNA");
    auto singleName = kTd3Specimen;
    singleName[0] = Line("P<UTOMADONNA");
    auto oldBirth = kRussianCitizen;
    oldBirth[1].replace(13, 6, "300101");
    FixCheck(oldBirth[1], 13, 6, 19);

    const ValidVariant cases[] = {
        {"empty optional data, check '0'", zeroCheck, {{"optional_data", ""}, {"issuing_state", "D"}}},
        {"empty optional data, check '<'", fillerCheck, {{"optional_data", ""}, {"birth_date", "29.11.2003"}}},
        {"unknown day and month", unknownBirth, {{"birth_date", "1974"}}},
        {"Ё written as 2, Е as E", yo, {{"surname", "ФЁДОРОВ"}, {"given_names", "ФЕДОР"}, {"patronymic", "СЕМЁНОВИЧ"}}},
        {"digits in the name are letters",
         digits,
         {{"surname", "ШИШКИНА"}, {"given_names", "НАТАЛЬЯ"}, {"patronymic", "ИЛЬИНИЧНА"}}},
        {"compound surname", compound, {{"surname", "САЛТЫКОВ-ЩЕДРИН"}, {"given_names", "МИХАИЛ"}}},
        {"no patronymic", noPatronymic, {{"surname", "КИМ"}, {"given_names", "АННА"}, {"patronymic", ""}}},
        {"single name", singleName, {{"surname", "MADONNA"}, {"given_names", ""}}},
        {"born in the last century", oldBirth, {{"birth_date", "01.01.1930"}}},
    };
    for (const auto& c : cases) {
        const Decoded decoded = DecodeLines(c.lines, Options());
        EXPECT_EQ(decoded.status, Status::Success) << c.what << "\n" << Dump(decoded);
        for (const auto& [key, value] : c.fields) EXPECT_EQ(Value(decoded, key), value) << c.what << ": " << key;
    }
}

struct FormatCase {
    const char* what;
    std::vector<std::string> lines;
    DocumentKind kind;
    std::map<std::string, std::string> fields;
};

// Every format from its ICAO specimen, and the rules only some have.
TEST(DecodeLines, EveryFormat) {
    const std::map<std::string, std::string> card = {{"document_type", "I"},           {"issuing_state", "UTO"},
                                                     {"surname", "ERIKSSON"},          {"given_names", "ANNA MARIA"},
                                                     {"document_number", "D23145890"}, {"nationality", "UTO"},
                                                     {"birth_date", "12.08.1974"},     {"sex", "Ж"},
                                                     {"expiry_date", "15.04.2012"},    {"optional_data", ""}};
    const std::map<std::string, std::string> visa = {{"document_type", "V"},           {"issuing_state", "UTO"},
                                                     {"surname", "ERIKSSON"},          {"given_names", "ANNA MARIA"},
                                                     {"document_number", "L8988901C"}, {"nationality", "XXX"},
                                                     {"birth_date", "07.09.1940"},     {"sex", "Ж"},
                                                     {"expiry_date", "10.12.2096"}};
    auto visaA = visa;
    visaA["optional_data"] = "6ZE184226B";
    auto longNumber = card;
    longNumber["document_number"] = "D23145890734";
    longNumber["optional_data"] = "AB";
    auto td1Optional = card;
    td1Optional["optional_data_2"] = "X12";
    const FormatCase cases[] = {
        {"TD1", kTd1Specimen, DocumentKind::Td1Card, card},
        {"TD1, optional data on line 2",
         {kTd1Specimen[0], "7408122F1204159UTOX12<<<<<<<<2", kTd1Specimen[2]},
         DocumentKind::Td1Card,
         td1Optional},
        {"TD1, long document number",
         {"I<UTOD23145890<7349<AB<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<9", kTd1Specimen[2]},
         DocumentKind::Td1Card,
         longNumber},
        {"TD2", kTd2Specimen, DocumentKind::Td2Card, card},
        {"TD2, long document number",
         {kTd2Specimen[0], "D23145890<UTO7408122F12041597349<AB9"},
         DocumentKind::Td2Card,
         longNumber},
        {"MRV-A", kMrvASpecimen, DocumentKind::MrvAVisa, visaA},
        {"MRV-B", kMrvBSpecimen, DocumentKind::MrvBVisa, visa},
    };
    for (const auto& c : cases) {
        const Decoded decoded = DecodeLines(c.lines, Options());
        EXPECT_EQ(decoded.status, Status::Success) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(decoded.kind, c.kind) << c.what;
        ExpectFields(decoded, c.fields);
        EXPECT_TRUE(std::all_of(decoded.checks.begin(), decoded.checks.end(), [](const Check& k) { return k.valid; }))
            << c.what;
    }
    // Visas have no composite check; TD1's composite is on line 2 and covers line 1.
    EXPECT_EQ(DecodeLines(kMrvASpecimen, Options()).checks.size(), 3u);
    const auto td1 = DecodeLines(kTd1Specimen, Options());
    ASSERT_EQ(td1.checks.size(), 4u);
    EXPECT_EQ(td1.checks[0].line, 1);
    EXPECT_EQ(td1.checks[0].position, 15);
    EXPECT_EQ(td1.checks.back().line, 2);
    EXPECT_EQ(td1.checks.back().position, 30);
}

// A check digit fails: a card's composite over line 1, the spilled number's
// own digit, MRV's field checks. Never "Success".
TEST(DecodeLines, FormatChecksFail) {
    auto td1Line1 = kTd1Specimen;
    td1Line1[0][20] = 'X';  // optional data of line 1, covered by the composite only
    auto spilled =
        std::vector<std::string>{"I<UTOD23145890<7348<AB<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<9", kTd1Specimen[2]};
    auto visaNumber = kMrvBSpecimen;
    visaNumber[1][2] = '7';
    auto td2Expiry = kTd2Specimen;
    td2Expiry[1][26] = '8';
    for (const auto* zone : {&td1Line1, &spilled, &visaNumber, &td2Expiry}) {
        const Decoded decoded = DecodeLines(*zone, Options());
        EXPECT_EQ(decoded.status, Status::Partial) << (*zone)[0] << "\n" << Dump(decoded);
        EXPECT_TRUE(HasWarning(decoded, "CheckDigitMismatch")) << Dump(decoded);
    }
    // The number whose own digit fails is in doubt, and so named.
    const Decoded decoded = DecodeLines(spilled, Options());
    EXPECT_TRUE(decoded.Find("document_number")->doubtful);
    EXPECT_NE(decoded.message.find("Номер документа"), std::string::npos) << decoded.message;
}

TEST(DecodeLines, SpecialStateCodes) {
    for (const char* code : {"D<<", "GBD", "GBN", "GBO", "GBP", "GBS", "UNO", "UNA", "UNK", "XXA", "XXB", "XXC", "XXX",
                             "EUE", "RUS", "GBR"}) {
        auto zone = kTd3Specimen;
        zone[0].replace(2, 3, code);
        zone[1].replace(10, 3, code);
        const Decoded decoded = DecodeLines(zone, Options());
        EXPECT_EQ(decoded.status, Status::Success) << code << "\n" << Dump(decoded);
    }
    auto unknown = kTd2Specimen;
    unknown[1].replace(10, 3, "XYZ");
    const Decoded decoded = DecodeLines(unknown, Options());
    EXPECT_EQ(decoded.status, Status::Partial);
    EXPECT_TRUE(decoded.Find("nationality")->doubtful);
    EXPECT_FALSE(decoded.Find("issuing_state")->doubtful);
    EXPECT_NE(decoded.message.find("«Гражданство»"), std::string::npos) << decoded.message;
}

struct FaultyInput {
    const char* what;
    std::vector<std::string> lines;
    Status status;
    const char* warning;  // expected warning code, or null
};

TEST(DecodeLines, MalformedInput) {
    auto lowerAndBlank = std::vector<std::string>{"", "  p<utoeriksson<<anna<maria<<<<<<<<<<<<<<<<<<<\r",
                                                  "\tL898902C36UTO7408122F1204159ZE184226B<<<<<10 ", ""};
    auto shortLine = kTd3Specimen;
    shortLine[1].pop_back();
    auto badChar = kTd3Specimen;
    badChar[0][20] = '*';
    auto letterInDate = kTd3Specimen;
    letterInDate[1][15] = 'O';
    auto impossibleDate = kTd3Specimen;
    impossibleDate[1].replace(13, 6, "741332");
    FixCheck(impossibleDate[1], 13, 6, 19);
    auto forbiddenDigit = kRussianCitizen;
    forbiddenDigit[0][8] = '0';  // 0, 1 and 5 stand for no letter
    auto cardCode = kTd3Specimen;
    cardCode[0][0] = 'I';  // a card is never 2 x 44
    auto unknownState = kTd3Specimen;
    unknownState[0].replace(2, 3, "QBR");
    auto badCheck = kTd3Specimen;
    badCheck[1][9] = '7';
    auto truncated = kTd3Specimen;
    truncated[0] = "P<UTOVANDERWAALS<<HENDRIKA<JOHANNA<MARIABE";
    truncated[0] += "TH";

    const FaultyInput cases[] = {
        {"lower case, blanks and empty lines", lowerAndBlank, Status::Success, nullptr},
        {"one line", {kTd3Specimen[0]}, Status::Failed, nullptr},
        {"three lines of 44", {kTd3Specimen[0], kTd3Specimen[1], kTd3Specimen[1]}, Status::UnsupportedLayout, nullptr},
        {"two lines of 30", {kTd1Specimen[0], kTd1Specimen[1]}, Status::UnsupportedLayout, nullptr},
        {"four lines",
         {kTd1Specimen[0], kTd1Specimen[1], kTd1Specimen[2], kTd1Specimen[2]},
         Status::UnsupportedLayout,
         nullptr},
        {"a card's code on a passport-sized zone", cardCode, Status::Partial, "UnknownDocumentCode"},
        {"a passport's code on a card",
         {"P" + kTd2Specimen[0].substr(1), kTd2Specimen[1]},
         Status::Partial,
         "UnknownDocumentCode"},
        {"a digit in the code",
         {"I3" + kTd2Specimen[0].substr(2), kTd2Specimen[1]},
         Status::Partial,
         "UnknownDocumentCode"},
        {"an unlisted code on lines of no layout",
         {"JJ1IDLJLUH30JJZPZ20ULXJ1PZ30AJJJDLJL", "SZKI1KLFFJ3FQI<1UXLLILJI7F11I1<1XL<1"},
         Status::UnsupportedLayout,
         nullptr},
        {"state not on the list", unknownState, Status::Partial, "UnknownStateCode"},
        {"a check digit that fails", badCheck, Status::Partial, "CheckDigitMismatch"},
        {"no lines", {}, Status::Failed, nullptr},
        {"43 characters", shortLine, Status::Partial, "LineLength"},
        {"character outside the zone", badChar, Status::Partial, "InvalidCharacter"},
        {"letter in a date", letterInDate, Status::Partial, "UnexpectedCharacter"},
        {"no such date", impossibleDate, Status::Partial, "InvalidDate"},
        {"0 in an internal passport name", forbiddenDigit, Status::Partial, "UnexpectedCharacter"},
        {"full name field: may be cut, still read", truncated, Status::Success, "NameMayBeTruncated"},
    };
    for (const auto& c : cases) {
        const Decoded decoded = DecodeLines(c.lines, Options());
        EXPECT_EQ(decoded.status, c.status) << c.what << "\n" << Dump(decoded);
        EXPECT_FALSE(decoded.message.empty()) << c.what;
        if (c.warning) {
            EXPECT_TRUE(HasWarning(decoded, c.warning)) << c.what << "\n" << Dump(decoded);
        }
    }
}

TEST(DecodeLines, OptionsChooseTheKindsAccepted) {
    DecodeOptions noCards = Options();
    noCards.accepted.Remove(DocumentKind::Td1Card).Remove(DocumentKind::Td2Card);
    EXPECT_EQ(DecodeLines(kTd1Specimen, noCards).status, Status::Failed);
    EXPECT_EQ(DecodeLines(kTd2Specimen, noCards).status, Status::Failed);
    EXPECT_EQ(DecodeLines(kMrvBSpecimen, noCards).status, Status::Success);
    DecodeOptions noVisas = Options();
    noVisas.accepted.Remove(DocumentKind::MrvAVisa).Remove(DocumentKind::MrvBVisa);
    EXPECT_EQ(DecodeLines(kMrvASpecimen, noVisas).status, Status::Failed);
    EXPECT_EQ(DecodeLines(kMrvBSpecimen, noVisas).status, Status::Failed);

    DecodeOptions noRussian = Options();
    noRussian.accepted.Remove(DocumentKind::RussianInternalPassport);
    EXPECT_EQ(DecodeLines(kRussianCitizen, noRussian).status, Status::Failed);
    EXPECT_EQ(DecodeLines(kTd3Specimen, noRussian).status, Status::Success);
    DecodeOptions noTd3 = Options();
    noTd3.accepted.Remove(DocumentKind::Td3Passport);
    EXPECT_EQ(DecodeLines(kTd3Specimen, noTd3).status, Status::Failed);
    EXPECT_EQ(DecodeLines(kRussianCitizen, noTd3).status, Status::Success);
}

// What the encoder writes the decoder reads back, cut names included.
// The French national card is read by its own fields and checks, not as a
// TD2 whose checks all fail; a TD2 zone of France stays TD2.
TEST(DecodeLines, FrenchNationalCard) {
    const Decoded decoded = DecodeLines(kFrenchCard, Options());
    EXPECT_EQ(decoded.status, Status::Success) << Dump(decoded);
    EXPECT_EQ(decoded.kind, DocumentKind::FrenchIdentityCard);
    ExpectFields(decoded, {{"document_type", "ID"},
                           {"issuing_state", "FRA"},
                           {"surname", "LEMOINE DURAND"},
                           {"given_names", "MARIE CLAIRE"},
                           {"issuing_office", "075013"},
                           {"document_number", "030775012345"},
                           {"birth_date", "14.02.1985"},
                           {"sex", "Ж"}});
    EXPECT_EQ(decoded.checks.size(), 3u);
    EXPECT_FALSE(decoded.Find("expiry_date"));

    auto badComposite = kFrenchCard;
    badComposite[1][35] = '0';
    const Decoded failing = DecodeLines(badComposite, Options());
    EXPECT_EQ(failing.kind, DocumentKind::FrenchIdentityCard);
    EXPECT_EQ(failing.status, Status::Partial);
    EXPECT_TRUE(HasWarning(failing, "CheckDigitMismatch")) << Dump(failing);

    auto td2OfFrance = kTd2Specimen;
    td2OfFrance[0].replace(0, 5, "IDFRA");
    EXPECT_EQ(DecodeLines(td2OfFrance, Options()).kind, DocumentKind::Td2Card);

    DecodeOptions noTd2 = Options();
    noTd2.accepted.Remove(DocumentKind::Td2Card);
    EXPECT_EQ(DecodeLines(kFrenchCard, noTd2).status, Status::Failed);
}

TEST(DecodeLines, ReadsWhatTheEncoderWrites) {
    struct Person {
        const char* surname;
        const char* name;
        const char* patronymic;
        const char* surnameRead;
        const char* nameRead;
        const char* patronymicRead;
    };
    const Person people[] = {
        {"Журавлёв", "Илья", "Ильич", "ЖУРАВЛЁВ", "ИЛЬЯ", "ИЛЬИЧ"},
        {"Константинопольская", "Александра", "Вячеславовна", "КОНСТАНТИНОПОЛЬСКАЯ", "АЛЕКСАНДРА", "ВЯЧЕСЛА"},
        {"Салтыков-Щедрин", "Михаил", "Евграфович", "САЛТЫКОВ-ЩЕДРИН", "МИХАИЛ", "ЕВГРАФОВИЧ"},
        {"Эм", "Юлия", "", "ЭМ", "ЮЛИЯ", ""},
    };
    for (const auto& person : people) {
        RussianPassportData data;
        data.surname = person.surname;
        data.name = person.name;
        data.patronymic = person.patronymic;
        data.series = "0312";
        data.number = "000001";
        data.birthDate = {2001, 2, 28};
        data.sex = 'F';
        data.issueDate = {2021, 3, 1};
        data.departmentCode = "230-005";
        const auto zone = EncodeRussianInternal(data);
        const Decoded decoded = DecodeLines({zone[0], zone[1]}, Options());
        EXPECT_EQ(decoded.status, Status::Success) << person.surname << "\n" << Dump(decoded);
        ExpectFields(decoded, {{"surname", person.surnameRead},
                               {"given_names", person.nameRead},
                               {"patronymic", person.patronymicRead},
                               {"series_number", "03 12 000001"},
                               {"birth_date", "28.02.2001"},
                               {"sex", "Ж"},
                               {"issue_date", "01.03.2021"},
                               {"department_code", "230-005"}});
    }
}

}  // namespace
}  // namespace tescaro::mrz
