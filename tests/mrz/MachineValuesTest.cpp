// The values for programs beside the display ones: ISO 8601 dates with the
// precision the zone gives, ICAO sex codes, other fields as they are.

#include "sdk/mrz/MachineValues.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tescaro::mrz {
namespace {

TEST(MachineValues, DatesSexAndOtherFields) {
    const struct {
        const char* key;
        const char* value;
        const char* mrzText;
        std::optional<std::string> machine;
    } cases[] = {
        {"birth_date", "08.05.1967", "670508", "1967-05-08"},
        {"expiry_date", "05.2031", "31<<05", "2031-05"},  // unknown day
        {"issue_date", "2012", "12<<<<", "2012"},  // unknown month
        {"birth_date", "", "67AB08", std::nullopt},  // no date
        {"sex", "Ж", "F", "F"},
        {"sex", "М", "M", "M"},
        {"sex", "не указан", "<", "X"},
        {"sex", "", "K", std::nullopt},
        {"surname", "ОБЪЕДКОВА", "OBXEDKOVA", "ОБЪЕДКОВА"},
        {"document_number", "L898902C3", "L898902C3", "L898902C3"},
    };
    for (const auto& c : cases) {
        Field field;
        field.key = c.key;
        field.value = c.value;
        field.mrzText = c.mrzText;
        EXPECT_EQ(MachineValue(field), c.machine) << c.key << " " << c.value;
    }
}

}  // namespace
}  // namespace tescaro::mrz
