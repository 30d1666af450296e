#include "sdk/mrz/Encoder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tescaro::mrz {
namespace {

PassportData Specimen() {
    PassportData data;
    data.issuingState = "UTO";
    data.surname = "Eriksson";
    data.givenNames = "Anna Maria";
    data.documentNumber = "L898902C3";
    data.nationality = "UTO";
    data.birthDate = {1974, 8, 12};
    data.sex = 'F';
    data.expiryDate = {2012, 4, 15};
    data.optionalData = "ZE184226B";
    return data;
}

RussianPassportData Citizen() {
    RussianPassportData data;
    data.surname = "Иванов";
    data.name = "Алексей";
    data.patronymic = "Петрович";
    data.series = "4509";
    data.number = "123456";
    data.birthDate = {1985, 3, 15};
    data.sex = 'M';
    data.issueDate = {2010, 4, 20};
    data.departmentCode = "770-001";
    return data;
}

TEST(EncodeTd3, Specimen) {
    const auto lines = EncodeTd3(Specimen());
    EXPECT_EQ(lines[0], "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<");
    EXPECT_EQ(lines[1], "L898902C36UTO7408122F1204159ZE184226B<<<<<10");
}

TEST(EncodeTd3, EmptyOptionalDataAndShortCodes) {
    PassportData data = Specimen();
    data.documentCode = "PD";
    data.issuingState = "D";
    data.nationality = "D";
    data.documentNumber = "AB1234567";
    data.birthDate = {2003, 11, 29};
    data.sex = 'M';
    data.expiryDate = {2033, 1, 1};
    data.optionalData.clear();
    auto lines = EncodeTd3(data);
    EXPECT_EQ(lines[0].substr(0, 5), "PDD<<");
    EXPECT_EQ(lines[1], "AB12345671D<<0311292M3301018<<<<<<<<<<<<<<<8");
    data.emptyOptionalCheckAsZero = true;  // '0' and '<' weigh the same in the composite
    lines = EncodeTd3(data);
    EXPECT_EQ(lines[1], "AB12345671D<<0311292M3301018<<<<<<<<<<<<<<08");
}

TEST(EncodeTd3, UnknownDayAndMonthAreFillers) {
    PassportData data = Specimen();
    data.birthDate = {1974, 0, 0};
    EXPECT_EQ(EncodeTd3(data)[1].substr(13, 7), "74<<<<1");
}

TEST(EncodeTd3, RefusesWhatDoesNotFit) {
    auto tooLongNumber = Specimen();
    tooLongNumber.documentNumber = "L898902C34";
    auto lowerCase = Specimen();
    lowerCase.documentNumber = "l898902c3";
    auto longOptional = Specimen();
    longOptional.optionalData = "123456789012345";
    auto badSex = Specimen();
    badSex.sex = 'X';
    for (const auto& data : {tooLongNumber, lowerCase, longOptional, badSex})
        EXPECT_THROW(EncodeTd3(data), std::invalid_argument);
}

PassportData Card() {
    PassportData data = Specimen();
    data.documentCode = "I";
    data.documentNumber = "D23145890";
    data.expiryDate = {2012, 4, 15};
    data.optionalData.clear();
    return data;
}

PassportData Visa() {
    PassportData data = Specimen();
    data.documentCode = "V";
    data.documentNumber = "L8988901C";
    data.nationality = "XXX";
    data.birthDate = {1940, 9, 7};
    data.expiryDate = {1996, 12, 10};
    data.optionalData = "6ZE184226B";
    return data;
}

struct ZoneCase {
    const char* what;
    DocumentKind kind;
    PassportData data;
    std::vector<std::string> lines;
};

// The ICAO specimens of every format ("Utopia"), and the rules that only some
// formats have: the card's long document number, TD1's second optional field.
TEST(EncodeZone, EveryFormat) {
    PassportData longNumber = Card();
    longNumber.documentNumber = "D23145890734";
    longNumber.optionalData = "AB";
    PassportData td1Optional = Card();
    td1Optional.optionalData2 = "X12";
    PassportData visaB = Visa();
    visaB.optionalData.clear();
    PassportData french;
    french.documentCode = "ID";
    french.issuingState = "FRA";
    french.surname = "Lemoine-Durand";
    french.givenNames = "Marie Claire";
    french.documentNumber = "030775012345";
    french.optionalData = "075013";
    french.birthDate = {1985, 2, 14};
    french.sex = 'F';
    const ZoneCase cases[] = {
        {"TD3",
         DocumentKind::Td3Passport,
         Specimen(),
         {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<10"}},
        {"TD1",
         DocumentKind::Td1Card,
         Card(),
         {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"}},
        {"TD1 optional data on line 2",
         DocumentKind::Td1Card,
         td1Optional,
         {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTOX12<<<<<<<<2", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"}},
        {"TD1 long number",
         DocumentKind::Td1Card,
         longNumber,
         {"I<UTOD23145890<7349<AB<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<9", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"}},
        {"TD2",
         DocumentKind::Td2Card,
         Card(),
         {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"}},
        {"TD2 long number",
         DocumentKind::Td2Card,
         longNumber,
         {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D23145890<UTO7408122F12041597349<AB9"}},
        {"MRV-A",
         DocumentKind::MrvAVisa,
         Visa(),
         {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L8988901C4XXX4009078F96121096ZE184226B<<<<<<"}},
        {"French national card",
         DocumentKind::FrenchIdentityCard,
         french,
         {"IDFRALEMOINE<DURAND<<<<<<<<<<<075013", "0307750123457MARIE<<CLAIRE<8502142F9"}},
        {"MRV-B",
         DocumentKind::MrvBVisa,
         visaB,
         {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "L8988901C4XXX4009078F9612109<<<<<<<<"}},
    };
    for (const auto& c : cases) {
        const auto lines = EncodeZone(c.kind, c.data);
        EXPECT_EQ(lines, c.lines) << c.what;
        for (const auto& line : lines) EXPECT_EQ(line.size(), c.lines.front().size()) << c.what;
    }
}

TEST(EncodeZone, RefusesWhatTheFormatDoesNot) {
    PassportData passportCode = Card();
    passportCode.documentCode = "P";
    PassportData secondV = Card();
    secondV.documentCode = "IV";
    PassportData visaCode = Visa();
    visaCode.documentCode = "I";
    PassportData tooLong = Card();
    tooLong.documentNumber = std::string(9 + 7, 'A');  // TD2: 7 optional cells cannot take 7 + a check digit
    PassportData longVisaNumber = Visa();
    longVisaNumber.documentNumber = "L8988901C12";
    PassportData visaOptional = Visa();
    visaOptional.optionalData = std::string(9, '1');  // MRV-B holds 8
    EXPECT_THROW(EncodeZone(DocumentKind::Td1Card, passportCode), std::invalid_argument);
    EXPECT_THROW(EncodeZone(DocumentKind::Td2Card, secondV), std::invalid_argument);
    EXPECT_THROW(EncodeZone(DocumentKind::MrvAVisa, visaCode), std::invalid_argument);
    EXPECT_THROW(EncodeZone(DocumentKind::Td3Passport, visaCode), std::invalid_argument);
    EXPECT_THROW(EncodeZone(DocumentKind::Td2Card, tooLong), std::invalid_argument);
    EXPECT_THROW(EncodeZone(DocumentKind::MrvAVisa, longVisaNumber), std::invalid_argument);
    EXPECT_THROW(EncodeZone(DocumentKind::MrvBVisa, visaOptional), std::invalid_argument);
    PassportData frenchNumber = Card();
    frenchNumber.documentCode = "ID";
    frenchNumber.issuingState = "FRA";  // with a 9-character number
    EXPECT_THROW(EncodeZone(DocumentKind::FrenchIdentityCard, frenchNumber), std::invalid_argument);
    EXPECT_THROW(EncodeZone(DocumentKind::FrenchIdentityCard, Card()), std::invalid_argument);  // I< UTO
    EXPECT_THROW(EncodeZone(DocumentKind::RussianInternalPassport, Specimen()), std::invalid_argument);
}

TEST(EncodeRussianInternal, Citizen) {
    const auto lines = EncodeRussianInternal(Citizen());
    EXPECT_EQ(lines[0], "PNRUSIVANOV<<ALEKSEQ<PETROVI3<<<<<<<<<<<<<<<");
    EXPECT_EQ(lines[1], "4501234568RUS8503150M<<<<<<<9100420770001<58");
}

TEST(EncodeRussianInternal, RefusesMalformedNumbers) {
    auto shortSeries = Citizen();
    shortSeries.series = "450";
    auto letterNumber = Citizen();
    letterNumber.number = "12345A";
    auto department = Citizen();
    department.departmentCode = "77-0001";
    auto sex = Citizen();
    sex.sex = '<';
    for (const auto& data : {shortSeries, letterNumber, department, sex})
        EXPECT_THROW(EncodeRussianInternal(data), std::invalid_argument);
}

struct NameCase {
    const char* what;
    std::string surname, name, patronymic;
    std::string field;  // without the trailing fillers
};

std::string Padded(std::string text) {
    text.resize(kNameFieldLength, '<');
    return text;
}

TEST(RussianNameField, CuttingRules) {
    const std::string s20(20, 'S'), s30(30, 'S'), s34(34, 'S'), s40(40, 'S');
    const NameCase cases[] = {
        {"fits", "IVANOV", "IVAN", "IVANOVI3", "IVANOV<<IVAN<IVANOVI3"},
        {"fits exactly", s20, "NNNNNNNNN", "PPPPPPP", s20 + "<<NNNNNNNNN<PPPPPPP"},
        {"patronymic cut at 44", s20, "NNNNNNNNN", "PPPPPPPPPPPP", s20 + "<<NNNNNNNNN<PPPPPPP"},
        {"surname<<name ends at 42: patronymic keeps one letter", s20, std::string(15, 'N'), "PPPP",
         s20 + "<<" + std::string(15, 'N') + "<P"},
        {"surname<<name reaches 43: name cut at 42", s20, std::string(16, 'N'), "PPPP",
         s20 + "<<" + std::string(15, 'N') + "<P"},
        {"long name cut at 42", s30, std::string(12, 'N'), "PPPP", s30 + "<<NNNNN<P"},
        {"surname of 34 keeps one letter of the name", s34, "NNNN", "PPPP", s34 + "<<N<P"},
        {"surname over 34 cut at 39", s40, "NNNN", "PPPP", s34 + "<<N<P"},
        {"no patronymic", s30, std::string(12, 'N'), "", s30 + "<<NNNNNNN"},
        {"no patronymic, long surname", s40, "NNNN", "", std::string(36, 'S') + "<<N"},
        {"surname only", s40, "", "", std::string(39, 'S')},
    };
    for (const auto& c : cases) {
        const std::string field = RussianNameField(c.surname, c.name, c.patronymic);
        EXPECT_EQ(field.size(), kNameFieldLength) << c.what;
        EXPECT_EQ(field, Padded(c.field)) << c.what;
    }
}

TEST(Td3NameField, CuttingRules) {
    const NameCase cases[] = {
        {"fits", "ERIKSSON", "ANNA<MARIA", "", "ERIKSSON<<ANNA<MARIA"},
        {"single name", "ERIKSSON", "", "", "ERIKSSON"},
        {"secondary cut first", std::string(30, 'S'), "ANNA<MARIA", "", std::string(30, 'S') + "<<ANNA<MA"},
        {"secondary cut at a filler loses the filler", std::string(32, 'S'), "ANNA<MARIA", "",
         std::string(32, 'S') + "<<ANNA"},
        {"primary cut when no letter of the secondary would fit", std::string(45, 'S'), "ANNA", "",
         std::string(36, 'S') + "<<A"},
        {"single long name", std::string(45, 'S'), "", "", std::string(39, 'S')},
    };
    for (const auto& c : cases) EXPECT_EQ(Td3NameField(c.surname, c.name), Padded(c.field)) << c.what;
}

}  // namespace
}  // namespace tescaro::mrz
