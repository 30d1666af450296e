#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/locale/CodePage.h"
#include "tests/locale/HexText.h"

namespace {

using tescaro::locale::testing::Hex;

// Longer than the shortest ASCII run that is copied without ICU, so that the
// cases below also cross the boundaries between copied runs and ICU stretches.
const std::u16string kLongAscii(40, u'a');
const std::string kLongAsciiBytes(40, 'a');

std::u16string AllCyrillicLetters() {
    std::u16string letters;
    for (char16_t letter = u'\u0410'; letter <= u'\u044F'; ++letter) letters += letter;
    return letters + u"Ёё";
}

TEST(Win1251, EveryRussianLetterMapsToItsByteAndBack) {
    std::string expected;
    for (int byte = 0xC0; byte <= 0xFF; ++byte) expected += static_cast<char>(byte);
    expected += "\xA8\xB8";

    const AnsiString bytes = WideToAnsi(AllCyrillicLetters(), 1251);
    EXPECT_EQ(Hex(bytes), Hex(expected));
    EXPECT_EQ(Hex(AnsiToWide(bytes, 1251)), Hex(AllCyrillicLetters()));
}

TEST(Win1251, EveryByteSurvivesARoundTrip) {
    std::string everyByte;
    for (int byte = 0; byte <= 0xFF; ++byte) everyByte += static_cast<char>(byte);
    const WideString wide = AnsiToWide(everyByte, 1251);
    ASSERT_EQ(wide.size(), everyByte.size());
    EXPECT_EQ(wide[0x98], u'\u0098');  // undefined in the page; ICU keeps it as the C1 control
    EXPECT_EQ(Hex(WideToAnsi(wide, 1251)), Hex(everyByte));
}

// The row's description as a test name: "lone lead surrogate" -> lone_lead_surrogate.
template <typename Row>
std::string CaseName(const ::testing::TestParamInfo<Row>& row) {
    std::string name = row.param.name;
    for (char& c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
    }
    return name;
}

struct WideToAnsiCase {
    const char* name;
    unsigned codePage;
    std::u16string wide;
    std::string expected;
};

class WideToAnsiTest : public ::testing::TestWithParam<WideToAnsiCase> {};

TEST_P(WideToAnsiTest, GivesTheExpectedBytes) {
    const WideToAnsiCase& c = GetParam();
    EXPECT_EQ(Hex(WideToAnsi(c.wide, c.codePage)), Hex(c.expected))
        << c.name << " in code page " << c.codePage << ", input " << Hex(c.wide);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideToAnsiTest,
    ::testing::Values(WideToAnsiCase{"empty", 1251, u"", ""},
                      WideToAnsiCase{"russian", 1251, u"Иван", "\xC8\xE2\xE0\xED"},
                      WideToAnsiCase{"euro numero dash", 1251, u"€№—", "\x88\xB9\x97"},
                      WideToAnsiCase{"ukrainian and belarusian", 1251, u"ҐєЇіЎў", "\xA5\xBA\xAF\xB3\xA1\xA2"},
                      WideToAnsiCase{"quotes and nbsp", 1251, u"«\u00A0»", "\xAB\xA0\xBB"},
                      WideToAnsiCase{"embedded nul", 1251, std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
                      WideToAnsiCase{"accented letters fall back to the base letter", 1251, u"éÅñ", "eAn"},
                      WideToAnsiCase{"no decomposition gives ?", 1251, u"中ﬁŁ", "???"},
                      WideToAnsiCase{"an emoji is one ?", 1251, u"a\U0001F600b", "a?b"},
                      WideToAnsiCase{"lone lead surrogate", 1251,
                                     u"a\xD800"
                                     u"b",
                                     "a?b"},
                      WideToAnsiCase{"lone trail surrogate", 1251,
                                     u"a\xDC00"
                                     u"b",
                                     "a?b"},
                      WideToAnsiCase{"lone lead surrogate at the end", 1251, u"a\xD800", "a?"},
                      WideToAnsiCase{"lone lead surrogate before a long ASCII run", 1251, u"\xD800" + kLongAscii,
                                     "?" + kLongAsciiBytes},
                      WideToAnsiCase{"cyrillic between long ASCII runs", 1251, kLongAscii + u"Ж é" + kLongAscii,
                                     kLongAsciiBytes + "\xC6 e" + kLongAsciiBytes},
                      WideToAnsiCase{"emoji between long ASCII runs", 1251, kLongAscii + u"\U0001F600" + kLongAscii,
                                     kLongAsciiBytes + "?" + kLongAsciiBytes},
                      WideToAnsiCase{"western letters", 1252, u"éÅß€Š", "\xE9\xC5\xDF\x80\x8A"},
                      WideToAnsiCase{"cyrillic is ? in 1252", 1252, u"Привет Й", "?????? ?"},
                      WideToAnsiCase{"central european base letters in 1252", 1252, u"őŁč", "o?c"},
                      WideToAnsiCase{"emoji in 1252", 1252, u"\U0001F600", "?"},
                      WideToAnsiCase{"central european", 1250, u"ŁőŽ", "\xA3\xF5\x8E"},
                      WideToAnsiCase{"utf-8 russian", CP_UTF8, u"Иван", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
                      WideToAnsiCase{"utf-8 euro and emoji", CP_UTF8, u"€\U0001F600", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      WideToAnsiCase{"utf-8 lone surrogates", CP_UTF8,
                                     u"\xDC00"
                                     u"a\xD800",
                                     "?a?"},
                      WideToAnsiCase{"utf-8 between long ASCII runs", CP_UTF8, kLongAscii + u"ё" + kLongAscii,
                                     kLongAsciiBytes + "\xD1\x91" + kLongAsciiBytes},
                      WideToAnsiCase{"double-byte page", 932, u"日本a",
                                     "\x93\xFA\x96\x7B"
                                     "a"}),
    CaseName<WideToAnsiCase>);

struct AnsiToWideCase {
    const char* name;
    unsigned codePage;
    std::string bytes;
    std::u16string expected;
};

class AnsiToWideTest : public ::testing::TestWithParam<AnsiToWideCase> {};

TEST_P(AnsiToWideTest, GivesTheExpectedUnits) {
    const AnsiToWideCase& c = GetParam();
    EXPECT_EQ(Hex(AnsiToWide(c.bytes, c.codePage)), Hex(c.expected))
        << c.name << " in code page " << c.codePage << ", input " << Hex(c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiToWideTest,
    ::testing::Values(AnsiToWideCase{"empty", 1251, "", u""},
                      AnsiToWideCase{"russian", 1251, "\xC8\xE2\xE0\xED", u"Иван"},
                      AnsiToWideCase{"upper half signs", 1251, "\x88\xB9\x97\xA0", u"€№—\u00A0"},
                      AnsiToWideCase{"cyrillic between long ASCII runs", 1251,
                                     kLongAsciiBytes + "\xC6" + kLongAsciiBytes, kLongAscii + u"Ж" + kLongAscii},
                      AnsiToWideCase{"western", 1252, "\xE9\x80", u"é€"},
                      AnsiToWideCase{"utf-8", CP_UTF8, "\xD0\x98\xF0\x9F\x98\x80", u"И\U0001F600"},
                      AnsiToWideCase{"utf-8 stray byte", CP_UTF8,
                                     "a\xFF"
                                     "b",
                                     u"a\uFFFDb"},
                      AnsiToWideCase{"utf-8 truncated at the end", CP_UTF8, "a\xC3", u"a\uFFFD"},
                      AnsiToWideCase{"utf-8 truncated before a long ASCII run", CP_UTF8, "\xE2\x82" + kLongAsciiBytes,
                                     u"\uFFFD" + kLongAscii},
                      AnsiToWideCase{"utf-8 overlong", CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},
                      AnsiToWideCase{"utf-8 encoded surrogate", CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      AnsiToWideCase{"double-byte page", 932,
                                     "\x93\xFA\x96\x7B"
                                     "a",
                                     u"日本a"}),
    CaseName<AnsiToWideCase>);

TEST(Conversion, LargeTextRoundTripsThroughEveryGrowthStep) {
    // Mixed text whose UTF-8 form is larger than its UTF-16 length, so the
    // result buffer has to grow during the conversion.
    const std::u16string piece = u"{\"surname\":\"ИВАНОВ\",\"note\":\"ё\U0001F600\"," + kLongAscii + u"}";
    std::u16string wide;
    std::size_t pieces = 0;
    for (; wide.size() < 1'000'000; ++pieces) wide += piece;

    const AnsiString utf8 = WideToAnsi(wide, CP_UTF8);
    EXPECT_GT(utf8.size(), wide.size());
    EXPECT_EQ(AnsiToWide(utf8, CP_UTF8), wide);

    const AnsiString win1251 = WideToAnsi(wide, 1251);
    const std::string expectedPiece =
        "{\"surname\":\"\xC8\xC2\xC0\xCD\xCE\xC2\",\"note\":\"\xB8?\"," + kLongAsciiBytes + "}";
    ASSERT_EQ(win1251.size(), pieces * expectedPiece.size());
    for (std::size_t i = 0; i < pieces; i += pieces / 7) {
        ASSERT_EQ(Hex(win1251.substr(i * expectedPiece.size(), expectedPiece.size())), Hex(expectedPiece)) << i;
    }
}

TEST(Conversion, AppendKeepsWhatTheResultHeldAndMatchesTheWholeConversion) {
    const std::u16string text = u"Паспорт № 12 — é \U0001F600 " + kLongAscii;
    for (unsigned codePage : {1251U, 1252U, CP_UTF8, 932U}) {
        AnsiString pieces = "prefix:";
        WideString widePieces = u"prefix:";
        const AnsiString whole = WideToAnsi(text, codePage);
        // Cut between characters, never inside the surrogate pair.
        for (std::u16string_view piece :
             {std::u16string_view(text).substr(0, 5), std::u16string_view(text).substr(5)}) {
            AppendWideToAnsi(piece, codePage, pieces);
        }
        EXPECT_EQ(Hex(pieces), Hex("prefix:" + whole)) << codePage;
        AppendAnsiToWide(whole, codePage, widePieces);
        EXPECT_EQ(Hex(widePieces), Hex(u"prefix:" + AnsiToWide(whole, codePage))) << codePage;
    }
}

TEST(Conversion, UnknownCodePageIsRefused) {
    for (unsigned codePage : {0U, 1U, 1200U, 12345U}) {
        EXPECT_THROW(WideToAnsi(u"a", codePage), std::invalid_argument) << codePage;
        EXPECT_THROW(AnsiToWide("a", codePage), std::invalid_argument) << codePage;
        AnsiString kept = "kept";
        EXPECT_THROW(AppendWideToAnsi(u"a", codePage, kept), std::invalid_argument) << codePage;
        EXPECT_EQ(kept, "kept");
    }
}

TEST(Conversion, ThreadsConvertAtTheSameTimeWithoutInterfering) {
    // Each thread has its own converters; a shared one would mix up state.
    const std::u16string wide = u"Паспорт № 12 — é \U0001F600 " + kLongAscii;
    const AnsiString expected1251 = WideToAnsi(wide, 1251);
    const AnsiString expectedUtf8 = WideToAnsi(wide, CP_UTF8);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (WideToAnsi(wide, 1251) != expected1251) ++mismatches[t];
                if (AnsiToWide(expectedUtf8, CP_UTF8) != wide) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
