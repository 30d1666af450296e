// BSTR-like strings: length, terminator, null as empty, and the live count.

#include "platform/com/WideString.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace std::string_view_literals;

namespace {

struct StringCase {
    const char* name;
    std::u16string_view text;
};

const StringCase kStringCases[] = {
    {"empty", u""sv},
    {"latin", u"RussianPassport.jpg"sv},
    {"cyrillic", u"Фамилия"sv},
    {"embedded zeros", u"a\0b\0"sv},
    {"a surrogate pair", u"\U0001F600"sv},
};

TEST(WideString, KeepsLengthTextAndTerminator) {
    for (const auto& c : kStringCases) {
        SCOPED_TRACE(c.name);
        const auto before = SysLiveStringCount();
        BSTR text = SysAllocString(c.text);
        ASSERT_NE(text, nullptr);  // even the empty string is a string, not null
        EXPECT_EQ(SysStringLen(text), c.text.size());
        EXPECT_EQ(BstrView(text), c.text);
        EXPECT_EQ(text[c.text.size()], u'\0');
        EXPECT_EQ(SysLiveStringCount(), before + 1);
        SysFreeString(text);
        EXPECT_EQ(SysLiveStringCount(), before);
    }
}

TEST(WideString, NullIsTheEmptyString) {
    const auto before = SysLiveStringCount();
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_TRUE(BstrView(nullptr).empty());
    SysFreeString(nullptr);
    EXPECT_EQ(SysLiveStringCount(), before);
    const Bstr empty;
    EXPECT_TRUE(empty.View().empty());
}

TEST(WideString, AllocationWithoutTextIsZeroFilled) {
    Bstr text;
    *text.put() = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(text.View(), u"\0\0\0"sv);
}

TEST(WideString, HolderFreesWhatItHeldOnPutAndAtTheEnd) {
    const auto before = SysLiveStringCount();
    {
        Bstr text(u"first");
        EXPECT_EQ(SysLiveStringCount(), before + 1);
        BSTR* slot = text.put();
        EXPECT_EQ(*slot, nullptr);
        EXPECT_EQ(SysLiveStringCount(), before);
        *slot = SysAllocString(u"second");
        Bstr moved(std::move(text));
        EXPECT_EQ(moved.View(), u"second");
        EXPECT_EQ(text.get(), nullptr);
        EXPECT_EQ(SysLiveStringCount(), before + 1);
    }
    EXPECT_EQ(SysLiveStringCount(), before);
}

TEST(WideString, DetachHandsTheStringOver) {
    const auto before = SysLiveStringCount();
    Bstr text(u"kept");
    BSTR taken = text.Detach();
    EXPECT_EQ(text.get(), nullptr);
    EXPECT_EQ(SysLiveStringCount(), before + 1);
    SysFreeString(taken);
    EXPECT_EQ(SysLiveStringCount(), before);
}

}  // namespace
