// GUID text: the braced form parses and formats back; malformed text is refused.

#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr const char* kServiceClass = "{B11EA9F5-C892-4B37-AD6A-FCDDF769D585}";

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<std::string> formatted;  // nullopt: refused
};

const ParseCase kParseCases[] = {
    {"braced upper case", kServiceClass, kServiceClass},
    {"lower case", "{b11ea9f5-c892-4b37-ad6a-fcddf769d585}", kServiceClass},
    {"without braces", "B11EA9F5-C892-4B37-AD6A-FCDDF769D585", kServiceClass},
    {"null id", "{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-000000000000}"},
    {"all bits", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
    {"empty", "", std::nullopt},
    {"opening brace only", "{B11EA9F5-C892-4B37-AD6A-FCDDF769D585", std::nullopt},
    {"closing brace only", "B11EA9F5-C892-4B37-AD6A-FCDDF769D585}", std::nullopt},
    {"one digit short", "{B11EA9F5-C892-4B37-AD6A-FCDDF769D58}", std::nullopt},
    {"one digit more", "{B11EA9F5-C892-4B37-AD6A-FCDDF769D5850}", std::nullopt},
    {"dash moved", "{B11EA9F5C-892-4B37-AD6A-FCDDF769D585}", std::nullopt},
    {"not hexadecimal", "{G11EA9F5-C892-4B37-AD6A-FCDDF769D585}", std::nullopt},
    {"blank inside", "{B11EA9F5-C892-4B37-AD6A-FCDDF769D58 }", std::nullopt},
};

TEST(Guid, ParsesTheBracedFormAndFormatsItBack) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.name);
        const auto guid = ParseGuid(c.text);
        ASSERT_EQ(guid.has_value(), c.formatted.has_value());
        if (guid) {
            EXPECT_EQ(FormatGuid(*guid), *c.formatted);
        }
    }
}

TEST(Guid, FieldsFollowTheTextInOrder) {
    constexpr GUID guid = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(guid.data1, 0x01234567u);
    EXPECT_EQ(guid.data2, 0x89ABu);
    EXPECT_EQ(guid.data3, 0xCDEFu);
    EXPECT_EQ(guid.data4[0], 0x01u);
    EXPECT_EQ(guid.data4[7], 0xEFu);
    EXPECT_NE(guid, GUID_NULL);
}

}  // namespace
