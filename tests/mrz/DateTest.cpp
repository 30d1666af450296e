#include "sdk/mrz/Date.h"

#include "ZoneSamples.h"

#include <gtest/gtest.h>

namespace tescaro::mrz {
namespace {

using testing::kToday;

struct DateCase {
    const char* text;
    CenturyRule rule;
    std::optional<Date> date;
    const char* shown;
};

TEST(ZoneDate, CenturyUnknownPartsAndValidity) {
    const DateCase cases[] = {
        {"740812", CenturyRule::NotInFuture, Date{1974, 8, 12}, "12.08.1974"},
        {"261218", CenturyRule::NotInFuture, Date{2026, 12, 18}, "18.12.2026"},  // today is not the future
        {"261219", CenturyRule::NotInFuture, Date{1926, 12, 19}, "19.12.1926"},  // tomorrow is
        {"251231", CenturyRule::NotInFuture, Date{2025, 12, 31}, "31.12.2025"},
        {"300101", CenturyRule::NotInFuture, Date{1930, 1, 1}, "01.01.1930"},
        {"300101", CenturyRule::Current, Date{2030, 1, 1}, "01.01.2030"},
        {"990101", CenturyRule::Current, Date{2099, 1, 1}, "01.01.2099"},
        {"74<<<<", CenturyRule::NotInFuture, Date{1974, 0, 0}, "1974"},
        {"7408<<", CenturyRule::NotInFuture, Date{1974, 8, 0}, "08.1974"},
        {"26<<<<", CenturyRule::NotInFuture, Date{2026, 0, 0}, "2026"},  // this year, month unknown
        {"2612<<", CenturyRule::NotInFuture, Date{2026, 12, 0}, "12.2026"},
        {"000229", CenturyRule::NotInFuture, Date{2000, 2, 29}, "29.02.2000"},
        {"960229", CenturyRule::NotInFuture, Date{1996, 2, 29}, "29.02.1996"},
        {"970229", CenturyRule::NotInFuture, std::nullopt, ""},  // not a leap year
        {"741301", CenturyRule::NotInFuture, std::nullopt, ""},
        {"740431", CenturyRule::NotInFuture, std::nullopt, ""},
        {"740800", CenturyRule::NotInFuture, std::nullopt, ""},
        {"<<0812", CenturyRule::NotInFuture, std::nullopt, ""},
        {"74O812", CenturyRule::NotInFuture, std::nullopt, ""},
        {"74081", CenturyRule::NotInFuture, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto date = FromYymmdd(c.text, c.rule, kToday);
        ASSERT_EQ(date.has_value(), c.date.has_value()) << c.text;
        if (!date) continue;
        EXPECT_EQ(*date, *c.date) << c.text;
        EXPECT_EQ(FormatDate(*date), c.shown) << c.text;
        EXPECT_EQ(ToYymmdd(*date), c.text) << c.text;
    }
}

}  // namespace
}  // namespace tescaro::mrz
