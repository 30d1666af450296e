#pragma once
// Dates of the zone: YYMMDD without the century, day or month possibly
// unknown ("<<").

#include <optional>
#include <string>
#include <string_view>

namespace tescaro::mrz {

// A calendar date. month == 0 or day == 0 means "unknown".
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;

    friend bool operator==(const Date&, const Date&) = default;
};

// Today in the local calendar.
Date Today();

// How the century of a two-digit year is chosen.
enum class CenturyRule {
    NotInFuture,  // the latest century that does not put the date after today (birth, issue)
    Current,  // 20YY (expiry)
};

// The zone's six characters of a date ("<<" for an unknown day or month).
std::string ToYymmdd(const Date& date);

// Reads six zone characters. Fails (nullopt) on anything but digits, on "<<"
// in the year, on a month past 12 or a day the month does not have.
std::optional<Date> FromYymmdd(std::string_view text, CenturyRule rule, const Date& today);

// ДД.ММ.ГГГГ; with an unknown day ММ.ГГГГ, with an unknown month ГГГГ.
std::string FormatDate(const Date& date);

int DaysInMonth(int year, int month);

}  // namespace tescaro::mrz
