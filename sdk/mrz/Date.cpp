#include "sdk/mrz/Date.h"

#include <cstdio>
#include <ctime>

namespace tescaro::mrz {
namespace {

std::optional<int> TwoDigits(std::string_view text) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return std::nullopt;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// Compares as far as both dates are known: an unknown month or day is taken as
// the earliest one, so a partly known date is "in the future" only when it is
// certainly so.
bool After(const Date& a, const Date& b) {
    if (a.year != b.year) return a.year > b.year;
    if (a.month == 0) return false;
    if (a.month != b.month) return a.month > b.month;
    if (a.day == 0) return false;
    return a.day > b.day;
}

}  // namespace

Date Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string ToYymmdd(const Date& date) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", ((date.year % 100) + 100) % 100);
    std::string out = text;
    for (int part : {date.month, date.day}) {
        if (part == 0) {
            out += "<<";
        } else {
            std::snprintf(text, sizeof text, "%02d", part % 100);
            out += text;
        }
    }
    return out;
}

std::optional<Date> FromYymmdd(std::string_view text, CenturyRule rule, const Date& today) {
    if (text.size() != 6) return std::nullopt;
    const auto yy = TwoDigits(text.substr(0, 2));
    if (!yy) return std::nullopt;
    Date date;
    date.year = 2000 + *yy;
    const auto monthText = text.substr(2, 2);
    const auto dayText = text.substr(4, 2);
    if (monthText != "<<") {
        const auto month = TwoDigits(monthText);
        if (!month || *month < 1 || *month > 12) return std::nullopt;
        date.month = *month;
    }
    if (dayText != "<<") {
        const auto day = TwoDigits(dayText);
        // A known day with an unknown month cannot be checked; it is taken as written.
        const int limit = date.month == 0 ? 31 : DaysInMonth(date.year, date.month);
        if (!day || *day < 1 || *day > limit) return std::nullopt;
        date.day = *day;
    }
    if (rule == CenturyRule::NotInFuture && After(date, today)) date.year -= 100;
    // 29 February of a year 2000+YY that is leap may not be leap a century earlier (1900).
    if (date.month == 2 && date.day > DaysInMonth(date.year, 2)) return std::nullopt;
    return date;
}

std::string FormatDate(const Date& date) {
    char text[16];
    if (date.month == 0) {
        std::snprintf(text, sizeof text, "%04d", date.year);
    } else if (date.day == 0) {
        std::snprintf(text, sizeof text, "%02d.%04d", date.month, date.year);
    } else {
        std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day, date.month, date.year);
    }
    return text;
}

}  // namespace tescaro::mrz
