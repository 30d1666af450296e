#include "sdk/mrz/CheckDigit.h"

#include <gtest/gtest.h>

namespace tescaro::mrz {
namespace {

struct CheckCase {
    const char* text;
    int digit;
};

TEST(CheckDigit, WorkedExamples) {
    const CheckCase cases[] = {
        {"520727", 3}, {"L898902C3", 6}, {"740812", 2}, {"ZE184226B", 1}, {"<<<<<<<<<<<<<<", 0},
        {"", 0},       {"Z", 5},  // 35 * 7 = 245
        {"<<A", 0},    {"<A", 0},        {"A", 0},  // 10 is 0 modulo 10: fillers and 'A' agree
        {"K", 0},  // 20 * 7: the '<'/'K' swap goes unseen
    };
    for (const auto& c : cases) EXPECT_EQ(CheckDigit(c.text), c.digit) << '"' << c.text << '"';
}

TEST(CheckDigit, RefusesCharactersOutsideTheZone) {
    for (const char* text : {"abc", "12 3", "L898-902", "\xD0\x90"}) {
        EXPECT_EQ(CheckDigit(text), -1) << text;
        EXPECT_EQ(CheckDigitChar(text), '\0') << text;
    }
}

}  // namespace
}  // namespace tescaro::mrz
