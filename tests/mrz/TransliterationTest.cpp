#include "sdk/mrz/Transliteration.h"

#include <gtest/gtest.h>

namespace tescaro::mrz {
namespace {

struct Pair {
    const char* cyrillic;
    const char* zone;
};

// The internal passport's table is one character per letter, so each pair is
// checked both ways.
TEST(RussianTransliteration, BothWays) {
    const Pair cases[] = {
        {"АЛЕКСЕЙ", "ALEKSEQ"},
        {"НАТАЛЬЯ", "NATAL98"},
        {"ЮЛИЯ", "7LI8"},
        {"ИЛЬИЧ", "IL9I3"},
        {"ЩЕРБАКОВ", "WERBAKOV"},
        {"ЖУРАВЛЁВ", "JURAVL2V"},
        {"ЭММА", "6MMA"},
        {"ШИШКИН", "4I4KIN"},
        {"ОБЪЕДКОВ", "OBXEDKOV"},
        {"ЦЫГАНОВ", "CYGANOV"},
        {"ХАРИТОН", "HARITON"},
        {"ФЁДОР", "F2DOR"},
        {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "ABVGDE2JZIQKLMNOPRSTUFHC34WXY9678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RussianToZone(c.cyrillic), c.zone) << c.cyrillic;
        EXPECT_EQ(ZoneToRussian(c.zone), c.cyrillic) << c.zone;
    }
}

TEST(RussianTransliteration, SeparatorsCaseAndPunctuation) {
    const Pair cases[] = {
        {"САЛТЫКОВ-ЩЕДРИН", "SALTYKOV<WEDRIN"},
        {"салтыков-щедрин", "SALTYKOV<WEDRIN"},  // lower case is taken as upper case
        {"Анна  Мария", "ANNA<MARI8"},  // a run of blanks is one filler
        {" -Иванов- ", "IVANOV"},  // no leading or trailing filler
        {"Д'Артаньян", "DARTAN98N"},  // apostrophe left out without a filler
        {"ёлкин", "2LKIN"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RussianToZone(c.cyrillic), c.zone) << c.cyrillic;
}

TEST(RussianTransliteration, ReadingBackAcceptsEitherFormOfYo) {
    // Some documents write Ё as E: it reads back as Е, and 2 as Ё.
    EXPECT_EQ(ZoneToRussian("FEDOR"), "ФЕДОР");
    EXPECT_EQ(ZoneToRussian("F2DOR"), "ФЁДОР");
    // Fillers read as blanks; digits that stand for no letter are kept.
    EXPECT_EQ(ZoneToRussian("IVAN<IVANOVI3"), "ИВАН ИВАНОВИЧ");
    EXPECT_EQ(ZoneToRussian("A015"), "А015");
}

TEST(RussianTransliteration, NameCharacters) {
    for (char c : std::string_view("ABCXYZ<2346789")) EXPECT_TRUE(IsRussianNameChar(c)) << c;
    for (char c : std::string_view("015a -")) EXPECT_FALSE(IsRussianNameChar(c)) << c;
}

TEST(IcaoTransliteration, InternationalPassportNames) {
    const Pair cases[] = {
        {"ЖУРАВЛЁВ", "ZHURAVLEV"},
        {"ЩЕРБАКОВ", "SHCHERBAKOV"},
        {"НАТАЛЬЯ", "NATALIA"},
        {"ЮЛИЯ", "IULIIA"},
        {"ЦОЙ", "TSOI"},
        {"ХРУЩЁВ", "KHRUSHCHEV"},
        {"ОБЪЕДКОВ", "OBIEEDKOV"},
        {"ЭЛЛА", "ELLA"},
        {"ЧЕХОВ", "CHEKHOV"},
        {"O'NEIL", "ONEIL"},
        {"Müller", "MUELLER"},
        {"Straße", "STRASSE"},
        {"Ångström", "AANGSTROEM"},
        {"Øre", "OERE"},
        {"Þór", "THOR"},
        {"José María", "JOSE<MARIA"},
        {"Dvořák", "DVORAK"},
        {"Łukasz", "LUKASZ"},
        {"Van der Berg-Smith", "VAN<DER<BERG<SMITH"},
        {"Agent 007", "AGENT<007"},
    };
    for (const auto& c : cases) EXPECT_EQ(LatinToZone(c.cyrillic), c.zone) << c.cyrillic;
}

TEST(IcaoTransliteration, MalformedUtf8IsDroppedNotPassedOn) {
    EXPECT_EQ(LatinToZone("AB\xFF\xC3"
                          "CD"),
              "ABCD");
    EXPECT_EQ(RussianToZone("\xD0\x98\xD0"), "I");
}

}  // namespace
}  // namespace tescaro::mrz
