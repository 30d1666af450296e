// File names travel as wide strings and come back as the same bytes, whatever
// the bytes are; well-formed names are ordinary UTF-16.

#include "platform/text/FileName.h"

#include <gtest/gtest.h>

#include <string>

namespace tescaro::text {
namespace {

std::string Hex(const std::string& bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        out += "0123456789abcdef"[c >> 4];
        out += "0123456789abcdef"[c & 15];
    }
    return out;
}

TEST(FileName, EveryNameComesBackAsItsBytes) {
    const struct {
        const char* name;
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"ascii", "/tmp/page 1.png", u"/tmp/page 1.png"},
        {"utf-8 cyrillic", "/tmp/\xD0\xBF\xD0\xB0\xD1\x81.jpg", u"/tmp/пас.jpg"},
        {"windows-1251 cyrillic", "/tmp/\xEF\xE0\xF1.jpg", u"/tmp/\xDCEF\xDCE0\xDCF1.jpg"},
        {"utf-8 of U+FFFD itself", "\xEF\xBF\xBD", u"\xFFFD"},
        {"a cut sequence", "a\xD0", u"a\xDCD0"},
        {"a surrogate written as utf-8", "\xED\xB3\xBF", u"\xDCED\xDCB3\xDCBF"},
        {"emoji", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"control character", "a\x1B[31m", u"a\x1B[31m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileNameToUtf16(c.bytes), c.wide);
        EXPECT_EQ(Hex(Utf16ToFileName(c.wide)), Hex(c.bytes));
    }
}

TEST(FileName, LoneSurrogatesOutsideTheEscapesBecomeReplacements) {
    EXPECT_EQ(Utf16ToFileName(u"a\xD800"
                              u"b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(Utf16ToFileName(u"\xDC7F"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tescaro::text
