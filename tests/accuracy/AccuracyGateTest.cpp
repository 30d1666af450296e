// The accuracy gate: generated pages of each format under each damage class,
// encoded as the generator writes them, loaded and read as the service reads
// a file. A row holds when at least `atLeast` of its pages are read with every
// field right, and never when a "Success" holds a wrong field or comes from a
// page that allows none (no zone, a wrong check digit).
//
// The seeds, 9000 and up, are the gate's own: the tuning corpus draws from
// 1000-1999 and the held-out one from 5000 up. Never tune on them: a gate that
// was tuned on passes by construction. Each `atLeast` is a little below what
// the reader achieves today, so that losing pages fails and noise does not;
// raise it when the reader gets better. A new row is one line of the table.

#include "Generate.h"
#include "sdk/engine/Engine.h"
#include "sdk/imageio/ImageLoader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tescaro {
namespace {

using samples::Degradation;
using samples::Format;

constexpr std::uint64_t kFirstSeed = 9000;

struct GateRow {
    Format format;
    Degradation degradation;
    int pages;
    int atLeast;  // pages read with every field right
};

// clang-format off
const GateRow kRows[] = {
    {Format::Td3,     Degradation::Clean,         8, 7},
    {Format::Russian, Degradation::Clean,         8, 7},
    {Format::Td1,     Degradation::Clean,         8, 7},
    {Format::Td2,     Degradation::Clean,         8, 7},
    {Format::MrvA,    Degradation::Clean,         8, 7},
    {Format::MrvB,    Degradation::Clean,         8, 7},
    {Format::FrenchCard, Degradation::Clean,      8, 7},
    {Format::FrenchCard, Degradation::HeavyInk,   8, 7},
    {Format::FrenchCard, Degradation::BadCheckDigit, 4, 0},
    {Format::Td3,     Degradation::Blur,          8, 7},
    {Format::Russian, Degradation::Noise,         8, 7},
    {Format::Td1,     Degradation::Jpeg40,        8, 7},
    {Format::Td2,     Degradation::Glare,         8, 7},
    {Format::MrvA,    Degradation::Perspective,   8, 7},
    {Format::Russian, Degradation::Skew,          8, 7},
    {Format::Td3,     Degradation::Turned,        8, 7},
    {Format::MrvB,    Degradation::Light,         8, 7},
    {Format::Td3,     Degradation::Phone,         8, 6},
    {Format::Russian, Degradation::Phone,         8, 6},
    {Format::Td1,     Degradation::Small,         8, 7},
    {Format::Td3,     Degradation::LowRes,        8, 7},
    {Format::Td2,     Degradation::ThinInk,       8, 7},
    {Format::MrvA,    Degradation::HeavyInk,      8, 7},
    {Format::Russian, Degradation::TextNearZone,  8, 7},
    {Format::Td1,     Degradation::Exif,          8, 7},
    {Format::MrvB,    Degradation::Rotate,        8, 7},
    {Format::Td3,     Degradation::NoZone,        4, 0},
    {Format::Td1,     Degradation::NoZone,        4, 0},
    {Format::Russian, Degradation::BadCheckDigit, 4, 0},
    {Format::Td2,     Degradation::BadCheckDigit, 4, 0},
    // Real captures
    {Format::Td3,     Degradation::SecurityPrint, 8, 7},
    {Format::Td1,     Degradation::SmallSoft,     8, 7},
    {Format::Td2,     Degradation::Marks,         8, 7},
    {Format::MrvB,    Degradation::Watermark,     8, 7},
    {Format::Td3,     Degradation::Booklet,       8, 7},
    {Format::Russian, Degradation::DarkPhoto,     8, 7},
    {Format::Td1,     Degradation::Vertical,      8, 7},
    {Format::Td3,     Degradation::NoZonePhoto,   4, 0},
};
// clang-format on

const engine::Engine& LoadedEngine() {
    static const auto engine = [] {
        auto made = std::make_unique<engine::Engine>();
        made->Load();
        return made;
    }();
    return *engine;
}

const samples::PageRenderer& Renderer() {
    static const samples::PageRenderer renderer(300);
    return renderer;
}

// Today (seeds 9000 on): 8 of 8 on every row with pages of 8 but ru/phone, 7 of 8.
class AccuracyGate : public ::testing::TestWithParam<GateRow> {};

TEST_P(AccuracyGate, ReadsEnoughPagesAndNoWrongSuccess) {
    const GateRow& row = GetParam();
    int right = 0;
    for (int i = 0; i < row.pages; ++i) {
        const std::uint64_t seed = kFirstSeed + static_cast<std::uint64_t>(i);
        SCOPED_TRACE("seed " + std::to_string(seed));
        samples::PageRequest request;
        request.format = row.format;
        request.seed = seed;
        request.degradation = row.degradation;
        const samples::GeneratedPage page = samples::Generate(request, Renderer());
        const QByteArray file = samples::EncodeFile(page, row.degradation);
        ASSERT_FALSE(file.isEmpty());
        const auto image = imageio::LoadImageMemory(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                                    static_cast<std::size_t>(file.size()));
        const mrz::Report report = LoadedEngine().Recognize(image.pages.front().get(), mrz::DecodeOptions{});
        const mrz::Decoded& decoded = report.decoded;

        std::vector<std::string> wrong;
        for (const auto& [key, value] : page.fields) {
            const mrz::Field* field = decoded.Find(key);
            if (field == nullptr || field->value != value) wrong.push_back(key);
        }
        const bool success = decoded.status == mrz::Status::Success;
        if (!page.successAllowed) {
            EXPECT_FALSE(success) << "a \"Success\" on a page that allows none";
            continue;
        }
        if (page.fields.empty()) continue;
        if (wrong.empty()) ++right;
        if (success && !wrong.empty()) ADD_FAILURE() << "a \"Success\" with a wrong field: " << wrong.front();
    }
    EXPECT_GE(right, row.atLeast) << right << " of " << row.pages << " pages read with every field right";
    RecordProperty("right", right);
    std::printf("%s/%s: %d of %d right\n", std::string(samples::InfoOf(row.format).name).c_str(),
                std::string(samples::DegradationName(row.degradation)).c_str(), right, row.pages);
}

std::string RowName(const ::testing::TestParamInfo<GateRow>& info) {
    return std::string(samples::InfoOf(info.param.format).name) + "_" +
           std::string(samples::DegradationName(info.param.degradation));
}

INSTANTIATE_TEST_SUITE_P(Rows, AccuracyGate, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace tescaro
