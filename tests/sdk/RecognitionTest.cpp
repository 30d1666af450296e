// Recognize through the object model: pages with a zone give the fields the
// zone holds, with the diagnostics filled in; a page without a zone gives a
// result whose status says so.

#include "platform/com/Utf.h"
#include "sdk/mrz/Decoder.h"
#include "tests/support/ZonePageRenderer.h"
#include "tests/sdk/ServiceTesting.h"
#include "tests/sdk/TestImages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tescaro::testing {
namespace {

using NamedValues = std::vector<std::pair<std::string, std::string>>;

class RecognitionTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        InitializeService();
    }

    static NamedValues FieldsOf(IComRecognitionResult* result) {
        NamedValues fields;
        ComPtr<IComRecognizedData> data;
        ComPtr<IComRecognizedFieldCollection> collection;
        EXPECT_TRUE(HasStatus(result->get_Data(data.put()), S_OK));
        EXPECT_TRUE(HasStatus(data->get_Fields(collection.put()), S_OK));
        std::int32_t count = -1;
        EXPECT_TRUE(HasStatus(collection->get_Count(&count), S_OK));
        for (std::int32_t i = 0; i < count; ++i) {
            ComPtr<IComRecognizedField> field;
            Bstr name, value;
            EXPECT_TRUE(HasStatus(collection->get_Item(i, field.put()), S_OK));
            EXPECT_TRUE(HasStatus(field->get_Name(name.put()), S_OK));
            EXPECT_TRUE(HasStatus(field->get_Value(value.put()), S_OK));
            fields.emplace_back(Text(name.get()), Text(value.get()));
        }
        return fields;
    }

    static std::string StatusName(IComRecognitionDiagnostics* diagnostics) {
        ComPtr<IComRecognitionStatus> status;
        Bstr name;
        EXPECT_TRUE(HasStatus(diagnostics->get_Status(status.put()), S_OK));
        EXPECT_TRUE(HasStatus(status->get_Name(name.put()), S_OK));
        return Text(name.get());
    }

    static ComPtr<IComRecognitionDiagnostics> DiagnosticsOf(IComRecognitionResult* result) {
        ComPtr<IComRecognitionDiagnostics> diagnostics;
        EXPECT_TRUE(HasStatus(result->get_Diagnostics(diagnostics.put()), S_OK));
        return diagnostics;
    }

    TemporaryFolder folder_;
};

// The zones of the decoder's own tests, drawn on a page.
const std::vector<std::pair<const char*, std::vector<std::string>>> kZones = {
    {"international passport",
     {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<10"}},
    {"Russian internal passport",
     {"PNRUSIVANOV<<ALEKSEQ<PETROVI3<<<<<<<<<<<<<<<", "4501234568RUS8503150M<<<<<<<9100420770001<58"}},
};

TEST_F(RecognitionTest, PageWithAZoneGivesTheFieldsItHolds) {
    for (const auto& [kind, lines] : kZones) {
        SCOPED_TRACE(kind);
        const PixPtr page = RenderZonePage(lines[0], lines[1], PageOptions{});
        const auto path = folder_.Path() / "page.png";
        ASSERT_EQ(pixWrite(path.c_str(), page.get(), IFF_PNG), 0);

        const auto result = RecognizeFile(path.string());
        ASSERT_TRUE(result);
        NamedValues expected;
        for (const auto& field : mrz::DecodeLines(lines).fields) expected.emplace_back(field.name, field.value);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(FieldsOf(result.get()), expected);

        const auto diagnostics = DiagnosticsOf(result.get());
        EXPECT_EQ(StatusName(diagnostics.get()), "Success");
        std::int64_t elapsed = -1, allocated = -1;
        EXPECT_TRUE(HasStatus(diagnostics->get_ElapsedTime(&elapsed), S_OK));
        EXPECT_TRUE(HasStatus(diagnostics->get_AllocatedMemory(&allocated), S_OK));
        EXPECT_GE(elapsed, 0);
        EXPECT_GT(allocated, 0);
    }
}

TEST_F(RecognitionTest, SamplePassportGivesItsGroundTruth) {
    std::ifstream truthFile(TESCARO_SAMPLE_TRUTH);
    ASSERT_TRUE(truthFile) << "missing " << TESCARO_SAMPLE_TRUTH;
    const auto truth = nlohmann::json::parse(truthFile);
    const auto result = RecognizeFile(TESCARO_SAMPLE_IMAGE);
    ASSERT_TRUE(result);
    const auto json = nlohmann::json::parse(Json(result.get()));
    for (const auto& [key, value] : truth.at("fields").items()) {
        SCOPED_TRACE(key);
        const auto field = std::find_if(json["fields"].begin(), json["fields"].end(),
                                        [&](const nlohmann::json& f) { return f["key"] == key; });
        ASSERT_NE(field, json["fields"].end());
        EXPECT_EQ((*field)["value"], value);
    }
    EXPECT_EQ(StatusName(DiagnosticsOf(result.get()).get()), "Success");
}

TEST_F(RecognitionTest, PageWithoutAZoneIsAResultNotAFailure) {
    const auto path = WritePageWithoutZone(folder_.Path() / "blank.png");
    const auto result = RecognizeFile(path.string());
    ASSERT_TRUE(result);
    EXPECT_TRUE(FieldsOf(result.get()).empty());
    const auto diagnostics = DiagnosticsOf(result.get());
    EXPECT_EQ(StatusName(diagnostics.get()), "ZoneNotFound");
    Bstr message;
    EXPECT_TRUE(HasStatus(diagnostics->get_Message(message.put()), S_OK));
    EXPECT_TRUE(IsRussian(Text(message.get()))) << Text(message.get());
}

TEST_F(RecognitionTest, WarningsCarryACodeAndARussianMessage) {
    // A broken check digit in the document number: the zone is read, the
    // check fails, and the result says so in its warnings.
    const PixPtr page = RenderZonePage("P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                       "L898902C37UTO7408122F1204159ZE184226B<<<<<10", PageOptions{});
    const auto path = folder_.Path() / "broken.png";
    ASSERT_EQ(pixWrite(path.c_str(), page.get(), IFF_PNG), 0);
    const auto result = RecognizeFile(path.string());
    ASSERT_TRUE(result);
    const auto diagnostics = DiagnosticsOf(result.get());
    EXPECT_NE(StatusName(diagnostics.get()), "Success");
    ComPtr<IComRecognitionWarningCollection> warnings;
    ASSERT_TRUE(HasStatus(diagnostics->get_Warnings(warnings.put()), S_OK));
    std::int32_t count = 0;
    ASSERT_TRUE(HasStatus(warnings->get_Count(&count), S_OK));
    ASSERT_GT(count, 0);
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IComRecognitionWarning> warning;
        ComPtr<IComWarningCode> code;
        Bstr name, message;
        ASSERT_TRUE(HasStatus(warnings->get_Item(i, warning.put()), S_OK));
        ASSERT_TRUE(HasStatus(warning->get_Code(code.put()), S_OK));
        ASSERT_TRUE(HasStatus(code->get_Name(name.put()), S_OK));
        ASSERT_TRUE(HasStatus(warning->get_Message(message.put()), S_OK));
        EXPECT_FALSE(Text(name.get()).empty());
        EXPECT_TRUE(IsRussian(Text(message.get()))) << Text(message.get());
    }
}

}  // namespace
}  // namespace tescaro::testing
