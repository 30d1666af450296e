#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/locale/CodePage.h"

namespace {

// Sets the locale variables for one test and puts the process's back after it.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            const char* value = std::getenv(kVariables[i]);
            saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
        ResetThreadLocaleForTesting();
    }

    void TearDown() override {
        for (std::size_t i = 0; i < kVariables.size(); ++i)
            Set(kVariables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
        ReloadUserDefaultCodePageForTesting();
        ResetThreadLocaleForTesting();
    }

    // nullptr unsets the variable.
    static void UseEnvironment(const char* lcAll, const char* lcCtype, const char* lang) {
        Set("LC_ALL", lcAll);
        Set("LC_CTYPE", lcCtype);
        Set("LANG", lang);
        ReloadUserDefaultCodePageForTesting();
    }

private:
    static void Set(const char* variable, const char* value) {
        if (value != nullptr) {
            setenv(variable, value, 1);
        } else {
            unsetenv(variable);
        }
    }

    static constexpr std::array<const char*, 3> kVariables{"LC_ALL", "LC_CTYPE", "LANG"};
    std::array<std::optional<std::string>, 3> saved_;
};

struct EnvironmentCase {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    unsigned codePage;
    LCID locale;
};

std::string Describe(const EnvironmentCase& c) {
    const auto show = [](const char* value) {
        return value != nullptr ? std::string("\"").append(value).append("\"") : std::string("unset");
    };
    return "LC_ALL=" + show(c.lcAll) + " LC_CTYPE=" + show(c.lcCtype) + " LANG=" + show(c.lang);
}

TEST_F(LocaleEnvironment, UserDefaultsFollowThePosixLocale) {
    const EnvironmentCase cases[] = {
        {nullptr, nullptr, nullptr, CP_UTF8, 1033},
        {"C", nullptr, nullptr, CP_UTF8, 1033},
        {"POSIX", nullptr, nullptr, CP_UTF8, 1033},
        {"C.UTF-8", nullptr, nullptr, CP_UTF8, 1033},
        {"ru_RU.UTF-8", nullptr, nullptr, CP_UTF8, 1049},
        {"en_US.utf8", nullptr, nullptr, CP_UTF8, 1033},
        {"ru_RU.CP1251", nullptr, nullptr, 1251, 1049},
        {"ru_RU.KOI8-R", nullptr, nullptr, 1251, 1049},
        {"ru_RU", nullptr, nullptr, 1251, 1049},
        {"uk_UA.KOI8-U", nullptr, nullptr, 1251, 1058},
        {"sr_RS", nullptr, nullptr, 1251, 0x281A},
        {"sr_RS@latin", nullptr, nullptr, 1250, 0x241A},
        {"de_DE.ISO-8859-1", nullptr, nullptr, 1252, 1031},
        {"de_DE@euro", nullptr, nullptr, 1252, 1031},
        {"de_AT.ISO-8859-15@euro", nullptr, nullptr, 1252, 3079},
        {"en_US", nullptr, nullptr, 1252, 1033},
        {"en_GB.ISO-8859-15", nullptr, nullptr, 1252, 2057},
        {"fr_CA.ISO-8859-1", nullptr, nullptr, 1252, 3084},
        {"pl_PL.ISO-8859-2", nullptr, nullptr, 1250, 1045},
        {"el_GR.ISO-8859-7", nullptr, nullptr, 1253, 1032},
        {"tr_TR.ISO-8859-9", nullptr, nullptr, 1254, 1055},
        {"he_IL.ISO-8859-8", nullptr, nullptr, 1255, 1037},
        {"ar_SA.ISO-8859-6", nullptr, nullptr, 1256, 1025},
        {"lt_LT.ISO-8859-13", nullptr, nullptr, 1257, 1063},
        {"vi_VN.TCVN", nullptr, nullptr, 1258, 1066},
        {"th_TH.TIS-620", nullptr, nullptr, 874, 1054},
        {"ja_JP.eucJP", nullptr, nullptr, 932, 1041},
        {"zh_CN.GB2312", nullptr, nullptr, 936, 2052},
        {"zh_TW.Big5", nullptr, nullptr, 950, 1028},
        {"ko_KR.EUC-KR", nullptr, nullptr, 949, 1042},
        {"ru_UA.KOI8-U", nullptr, nullptr, 1251, 1049},  // unlisted territory: the language's default
        {"xx_YY.ISO-8859-5", nullptr, nullptr, 1251, 1033},  // unknown language: its character set
        {"xx_YY", nullptr, nullptr, 1252, 1033},
        // Which variable wins, as setlocale decides for LC_CTYPE.
        {"de_DE.ISO-8859-1", "ru_RU.CP1251", "ru_RU.UTF-8", 1252, 1031},
        {nullptr, "ru_RU.CP1251", "en_US.UTF-8", 1251, 1049},
        {"", "ru_RU.CP1251", "en_US.UTF-8", 1251, 1049},
        {nullptr, "", "ru_RU.KOI8-R", 1251, 1049},
        {nullptr, nullptr, "en_US.UTF-8", CP_UTF8, 1033},
    };
    for (const EnvironmentCase& c : cases) {
        UseEnvironment(c.lcAll, c.lcCtype, c.lang);
        EXPECT_EQ(GetUserDefaultCodePage(), c.codePage) << Describe(c);
        EXPECT_EQ(GetThreadCodePage(), c.codePage) << Describe(c);
        EXPECT_EQ(GetThreadLocale(), c.locale) << Describe(c);
    }
}

TEST(CodePageOfLocale, KnowsTheAnsiPageOfEachLocale) {
    const struct {
        LCID locale;
        unsigned codePage;
    } cases[] = {
        {1049, 1251},   {1058, 1251},   {1059, 1251},    {1026, 1251}, {1033, 1252}, {1031, 1252},    {2057, 1252},
        {1036, 1252},   {1045, 1250},   {1029, 1250},    {1038, 1250}, {1032, 1253}, {1055, 1254},    {1037, 1255},
        {1025, 1256},   {1061, 1257},   {1066, 1258},    {1054, 874},  {1041, 932},  {2052, 936},     {1042, 949},
        {1028, 950},    {0x3C0A, 1252}, {0x10407, 1252},  // German with phone-book sorting
        {0x4819, 1251},  // a Russian sub-language not listed: the language's page
        {0, 0},         {0x0400, 0},    {0x0800, 0},     {0x007F, 0},  {0x04FF, 0},  {0x01000419, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CodePageOfLocale(c.locale), c.codePage) << std::hex << c.locale;
}

TEST_F(LocaleEnvironment, SetThreadLocaleSwitchesOnlyTheCallingThread) {
    UseEnvironment(nullptr, nullptr, "en_US.UTF-8");
    ASSERT_TRUE(SetThreadLocale(1049));
    EXPECT_EQ(GetThreadLocale(), 1049U);
    EXPECT_EQ(GetThreadCodePage(), 1251U);
    EXPECT_EQ(WideToAnsi(u"Ж"), "\xC6");
    EXPECT_EQ(AnsiToWide("\xC6"), u"Ж");

    LCID otherLocale = 0;
    unsigned otherCodePage = 0;
    std::thread([&] {
        otherLocale = GetThreadLocale();
        otherCodePage = GetThreadCodePage();
        SetThreadLocale(1045);
    }).join();
    EXPECT_EQ(otherLocale, 1033U);
    EXPECT_EQ(otherCodePage, CP_UTF8);
    EXPECT_EQ(GetThreadLocale(), 1049U) << "another thread's SetThreadLocale leaked";
    EXPECT_EQ(GetThreadCodePage(), 1251U);

    ASSERT_TRUE(SetThreadLocale(1033));
    EXPECT_EQ(WideToAnsi(u"Жé"), "?\xE9");
}

TEST_F(LocaleEnvironment, UnknownLocaleChangesNothing) {
    UseEnvironment(nullptr, nullptr, "ru_RU.UTF-8");
    for (LCID unknown : {0x0000U, 0x0400U, 0x04FFU, 0x01000419U}) {
        EXPECT_FALSE(SetThreadLocale(unknown)) << std::hex << unknown;
        EXPECT_EQ(GetThreadLocale(), 1049U);
        EXPECT_EQ(GetThreadCodePage(), CP_UTF8) << "a refused locale must not end the default";
    }
    ASSERT_TRUE(SetThreadLocale(1031));
    EXPECT_FALSE(SetThreadLocale(0x04FF));
    EXPECT_EQ(GetThreadLocale(), 1031U);
    EXPECT_EQ(GetThreadCodePage(), 1252U);
}

}  // namespace
