// Serialize: valid JSON in both formats and both contents, the zone's lines
// under "mrz", and the same document whichever format is chosen.

#include "tests/support/ZonePageRenderer.h"
#include "tests/sdk/ServiceTesting.h"
#include "tests/sdk/TestImages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace tescaro::testing {
namespace {

class JsonSerializerTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        InitializeService();
        const PixPtr page = RenderZonePage(kUpper, kLower, PageOptions{});
        const auto path = folder_.Path() / "page.png";
        ASSERT_EQ(pixWrite(path.c_str(), page.get(), IFF_PNG), 0);
        result_ = RecognizeFile(path.string());
        ASSERT_TRUE(result_);
    }

    static constexpr const char* kUpper = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
    static constexpr const char* kLower = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
    TemporaryFolder folder_;
    ComPtr<IComRecognitionResult> result_;
};

TEST_F(JsonSerializerTest, EverythingHoldsTheZoneLinesUnderMrz) {
    const std::string text = Json(result_.get());
    ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    const auto json = nlohmann::json::parse(text);
    ASSERT_TRUE(json.contains("mrz") && json["mrz"].is_array()) << text;
    EXPECT_EQ(json["mrz"], nlohmann::json::array({kUpper, kLower}));
    EXPECT_EQ(json["status"]["name"], "Success");
    EXPECT_TRUE(json["fields"].is_array() && !json["fields"].empty());
    EXPECT_EQ(json["image"]["width"].get<int>(), 1476);  // 125 mm at 300 dpi
}

TEST_F(JsonSerializerTest, FormatsDifferInLayoutOnly) {
    const std::string indented = Json(result_.get());
    const std::string compact = Json(result_.get(), true);
    EXPECT_NE(indented.find('\n'), std::string::npos);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(compact), nlohmann::json::parse(indented));
}

TEST_F(JsonSerializerTest, FieldsOnlyLeavesOutTheRest) {
    const auto everything = nlohmann::json::parse(Json(result_.get()));
    const auto fields = nlohmann::json::parse(Json(result_.get(), false, true));
    EXPECT_EQ(fields["fields"], everything["fields"]);
    EXPECT_FALSE(fields.contains("mrz"));
    EXPECT_FALSE(fields.contains("diagnostics"));
}

TEST_F(JsonSerializerTest, PageWithoutAZoneStillGivesAValidDocument) {
    const auto path = WritePageWithoutZone(folder_.Path() / "blank.png");
    const auto blank = RecognizeFile(path.string());
    ASSERT_TRUE(blank);
    const auto json = nlohmann::json::parse(Json(blank.get()));
    EXPECT_EQ(json["status"]["name"], "ZoneNotFound");
    EXPECT_EQ(json["mrz"], nlohmann::json::array());
}

}  // namespace
}  // namespace tescaro::testing
