#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "platform/locale/CodePage.h"
#include "platform/locale/Win1251Literal.h"
#include "tests/locale/HexText.h"

namespace {

using tescaro::locale::Utf8Literal;
using tescaro::locale::Win1251ByteOf;
using tescaro::locale::testing::Hex;

// True when the literal compiles; the operator is consteval, so a character
// outside the page is a compile error everywhere else.
template <Utf8Literal Source>
concept EncodableIn1251 = requires {
    typename std::integral_constant<std::size_t, operator""_cp1251<Source>().Size()>;
};

constexpr auto kNoScanners = "Сканеры не найдены"_cp1251;
static_assert(kNoScanners.Size() == 18);
static_assert(kNoScanners.View().substr(0, 3) == "\xD1\xEA\xE0");
static_assert(std::string_view(kNoScanners).back() == '\xFB');
static_assert(kNoScanners.CStr()[18] == '\0');

static_assert(""_cp1251.Size() == 0);
static_assert("Report: 1\n"_cp1251.View() == "Report: 1\n");
static_assert("АЯаяЁё"_cp1251.View() == "\xC0\xDF\xE0\xFF\xA8\xB8");
static_assert("ҐґЄєІіЇїЎў"_cp1251.View() == "\xA5\xB4\xAA\xBA\xB2\xB3\xAF\xBF\xA1\xA2");
static_assert("ЂЃЉЊЌЋЏђѓљњќћџЈјЅѕ"_cp1251.View() ==
              "\x80\x81\x8A\x8C\x8D\x8E\x8F\x90\x83\x9A\x9C\x9D\x9E\x9F\xA3\xBC\xBD\xBE");
static_assert("№€—–«»„“”‘’‚…•™"_cp1251.View() == "\xB9\x88\x97\x96\xAB\xBB\x84\x93\x94\x91\x92\x82\x85\x95\x99");
static_assert("\u00A0\u00AD©®°±§¶µ·¤¦¬†‡‰‹›"_cp1251.View() ==
              "\xA0\xAD\xA9\xAE\xB0\xB1\xA7\xB6\xB5\xB7\xA4\xA6\xAC\x86\x87\x89\x8B\x9B");

static_assert(EncodableIn1251<"Серия и номер">);
static_assert(!EncodableIn1251<"é">);
static_assert(!EncodableIn1251<"中">);
static_assert(!EncodableIn1251<"\U0001F600">);
static_assert(!EncodableIn1251<"\u0098">);  // the one byte the page leaves undefined
static_assert(!EncodableIn1251<"\xD0">);  // truncated UTF-8
static_assert(!EncodableIn1251<"\xC0\xAF">);  // overlong UTF-8

TEST(Win1251Literal, TableAgreesWithIcuForEveryByte) {
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const WideString wide = AnsiToWide(std::string(1, static_cast<char>(byte)), 1251);
        ASSERT_EQ(wide.size(), 1U) << Hex(std::string(1, static_cast<char>(byte)));
        const int expected = byte == 0x98 ? -1 : byte;
        EXPECT_EQ(Win1251ByteOf(wide[0]), expected)
            << "byte " << Hex(std::string(1, static_cast<char>(byte))) << " is " << Hex(wide) << " in ICU";
    }
}

TEST(Win1251Literal, DecodesToTheSourceText) {
    const AnsiString ansi = kNoScanners.Ansi();
    EXPECT_EQ(Hex(ansi), Hex(kNoScanners.View()));
    EXPECT_EQ(AnsiToWide(ansi, 1251), u"Сканеры не найдены");
    EXPECT_EQ(Hex(WideToAnsi(u"Сканеры не найдены", 1251)), Hex(ansi));
}

}  // namespace
