// The codec: well-formed text both ways, and one U+FFFD for each malformed
// piece, whichever way the bytes are decoded (to UTF-16 or to code points).

#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tescaro::text {
namespace {

// The code points in decimal, so a failure shows which ones differ.
std::string Codes(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) out.append(out.empty() ? "" : " ").append(std::to_string(static_cast<unsigned long>(cp)));
    return out;
}

struct DecodeCase {
    const char* name;
    std::string utf8;
    std::u32string codePoints;
};

TEST(Utf8, DecodesEachPieceToOneCodePointOrOneReplacement) {
    const DecodeCase cases[] = {
        {"empty", "", U""},
        {"ascii", "Ab 1", U"Ab 1"},
        {"two, three and four bytes", "\xD0\x98\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u0418\u20AC\U0001F600"},
        {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"stray continuation byte",
         "a\x80"
         "b",
         U"a\uFFFDb"},
        {"byte that starts nothing",
         "a\xFF"
         "b",
         U"a\uFFFDb"},
        {"truncated at the end", "a\xE2\x82", U"a\uFFFD"},
        {"broken by the next character",
         "\xE2\x82"
         "C",
         U"\uFFFDC"},
        {"two-byte lead C0 is always overlong", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong three-byte form", "\xE0\x80\xAF", U"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD"},
        {"lead F5 and above",
         "\xF5"
         "x",
         U"\uFFFDx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Codes(DecodeUtf8(c.utf8)), Codes(c.codePoints));
        // The UTF-16 route gives the same code points.
        const std::u16string wide = Utf8ToUtf16(c.utf8);
        const std::string back = Utf16ToUtf8(wide);
        EXPECT_EQ(Codes(DecodeUtf8(back)), Codes(c.codePoints));
    }
}

TEST(Utf8, WellFormedTextSurvivesTheRoundTrip) {
    const std::string text = "Паспорт \xE2\x82\xAC \xF0\x9F\x98\x80 /tmp/файл.jpg";
    const std::u16string wide = Utf8ToUtf16(text);
    EXPECT_EQ(wide, u"Паспорт € \U0001F600 /tmp/файл.jpg");
    EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Utf8, LoneSurrogatesInUtf16BecomeReplacements) {
    const char16_t high = 0xD83D;
    const char16_t low = 0xDE00;
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', high}), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{low, u'b'}),
              "\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{low, high}), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{high, low}), "\xF0\x9F\x98\x80");
}

TEST(Utf8, AppendEncodesEveryLengthAndReplacesWhatIsNoCharacter) {
    std::string out;
    for (char32_t cp : {U'A', char32_t{0x418}, char32_t{0x20AC}, char32_t{0x1F600}}) AppendUtf8(out, cp);
    EXPECT_EQ(out, "A\xD0\x98\xE2\x82\xAC\xF0\x9F\x98\x80");
    out.clear();
    AppendUtf8(out, 0xD800);
    AppendUtf8(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tescaro::text
