#include "sdk/mrz/Decoder.h"
#include "sdk/mrz/Json.h"

#include "ZoneSamples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tescaro::mrz {
namespace {

using nlohmann::json;

Report RussianReport() {
    DecodeOptions options;
    options.today = testing::kToday;
    Report report;
    report.decoded = DecodeCells(testing::CellsOf(testing::kRussianCitizen), options);
    report.elapsedMs = 42;
    report.allocatedBytes = 123456;
    report.imageWidth = 1300;
    report.imageHeight = 1800;
    report.zone = ZoneGeometry{40, 1500, 1220, 120, -1.5};
    return report;
}

TEST(Json, EverythingHoldsTheWholeResult) {
    Report report = RussianReport();
    report.decoded.linesRead[1][40] = 'K';  // as read differs from as repaired
    const json root = json::parse(ToJson(report, JsonFormat::Indented, JsonContent::Everything));

    EXPECT_EQ(root["document"]["kind"], "RussianInternalPassport");
    EXPECT_EQ(root["mrz"], json(testing::kRussianCitizen));
    EXPECT_EQ(root["mrz_read"][1].get<std::string>()[40], 'K');
    EXPECT_EQ(root["status"]["name"], "Success");
    EXPECT_EQ(root["diagnostics"]["elapsed_ms"], 42);
    EXPECT_EQ(root["diagnostics"]["allocated_bytes"], 123456);
    EXPECT_EQ(root["image"], json({{"width", 1300}, {"height", 1800}}));
    EXPECT_EQ(root["zone"]["angle_degrees"], -1.5);
    EXPECT_TRUE(root["warnings"].is_array());
    EXPECT_EQ(root["checks"].size(), 5u);

    bool sawSurname = false;
    for (const auto& field : root["fields"]) {
        if (field["key"] == "surname") {
            sawSurname = true;
            EXPECT_EQ(field["name"], "Фамилия");
            EXPECT_EQ(field["value"], "ИВАНОВ");
            EXPECT_EQ(field["mrz_text"], "IVANOV");
            EXPECT_TRUE(field["check_valid"].is_null());
        }
        if (field["key"] == "birth_date") {
            EXPECT_EQ(field["check_valid"], true);
        }
    }
    EXPECT_TRUE(sawSurname);
}

TEST(Json, FormatsAndContent) {
    const Report report = RussianReport();
    const std::string compact = ToJson(report, JsonFormat::Compact, JsonContent::Everything);
    const std::string indented = ToJson(report, JsonFormat::Indented, JsonContent::Everything);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_NE(indented.find("\n  \"fields\""), std::string::npos);
    EXPECT_EQ(json::parse(compact), json::parse(indented));

    const json fieldsOnly = json::parse(ToJson(report, JsonFormat::Compact, JsonContent::FieldsOnly));
    EXPECT_TRUE(fieldsOnly.contains("fields"));
    for (const char* key : {"mrz", "status", "diagnostics", "warnings", "image"})
        EXPECT_FALSE(fieldsOnly.contains(key)) << key;
}

TEST(Json, AlwaysValidWhateverTheStringsHold) {
    Report report;
    report.decoded.status = Status::Partial;
    report.decoded.message = std::string("bad \xFF\xFE utf-8, \"quotes\", \\ and \x01 control", 40);
    report.decoded.fields.push_back({"surname", "Фамилия", "\xD0", "\x80\x80", std::nullopt});
    report.decoded.warnings.push_back({"Code\n", std::string("\0zero", 5)});
    const std::string text = ToJson(report, JsonFormat::Indented, JsonContent::Everything);
    json root;
    ASSERT_NO_THROW(root = json::parse(text)) << text;
    EXPECT_TRUE(root["document"].is_null());
    EXPECT_EQ(root["warnings"][0]["message"].get<std::string>().size(), 5u);
    EXPECT_EQ(root["status"]["name"], "PartiallyRecognized");

    Report empty;
    empty.decoded = ZoneNotFound();
    const json notFound = json::parse(ToJson(empty, JsonFormat::Compact, JsonContent::Everything));
    EXPECT_EQ(notFound["status"]["name"], "ZoneNotFound");
    EXPECT_TRUE(notFound["mrz"].empty());
}

// Fields in doubt are marked and listed with the status; a zone of a format
// the service does not read has its own status name.
TEST(Json, DoubtsAndUnsupportedLayouts) {
    Report report;
    report.decoded.status = Status::Partial;
    report.decoded.fields.push_back({"issuing_state", "Государство выдачи", "AUT", "AUT", std::nullopt, true});
    report.decoded.fields.push_back({"surname", "Фамилия", "SMITH", "SMITH", std::nullopt, false});
    const json root = json::parse(ToJson(report, JsonFormat::Compact, JsonContent::Everything));
    EXPECT_EQ(root["fields"][0]["in_doubt"], true);
    EXPECT_EQ(root["fields"][1]["in_doubt"], false);
    EXPECT_EQ(root["status"]["doubtful_fields"], json::array({"issuing_state"}));

    Report unsupported;
    unsupported.decoded.status = Status::UnsupportedLayout;
    const json other = json::parse(ToJson(unsupported, JsonFormat::Compact, JsonContent::Everything));
    EXPECT_EQ(other["status"]["name"], "UnsupportedLayout");
    EXPECT_TRUE(other["status"]["doubtful_fields"].empty());
}

}  // namespace
}  // namespace tescaro::mrz
