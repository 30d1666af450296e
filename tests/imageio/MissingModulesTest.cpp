// An installation without the service's modules: this test is built into a
// folder of its own, where none of them lies. Each format or tool that needs
// one fails where it is used, with the loader's refusal for an unreadable
// file and a line on standard error naming the module; the rest works.

#include "sdk/imageio/ImageLoader.h"
#include "sdk/scan/ScannerTool.h"
#include "tests/support/ImageSamples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tescaro::testing::images {
namespace {

using imageio::ImageLoadError;
using imageio::ImageLoadFailure;

TEST(MissingModules, EachFormatThatNeedsOneIsRefusedAsUnreadable) {
    struct Case {
        const char* format;
        Bytes bytes;
        const char* module;
        bool saysWhereItLooked;  // a module says on standard error, once, where it looked
    };
    PixPtr picture = Picture();
    const Case cases[] = {{"HEIF", EncodeHeif(picture.get()), "libtescaro_heif.so", true},
                          {"PDF", EncodePdf({picture.get()}), "tescaro-decode-worker", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        for (int attempt = 0; attempt < 2; ++attempt) {
            ::testing::internal::CaptureStderr();
            try {
                imageio::LoadImageMemory(c.bytes.data(), c.bytes.size());
                ADD_FAILURE() << "decoded without its module";
            } catch (const ImageLoadError& error) {
                EXPECT_EQ(error.failure, ImageLoadFailure::Unreadable);
                EXPECT_NE(std::string(error.what()).find(c.module), std::string::npos) << error.what();
            }
            const std::string said = ::testing::internal::GetCapturedStderr();
            if (attempt == 0 && c.saysWhereItLooked) {  // once, naming the module where it was looked for
                const auto where = std::filesystem::canonical(TESCARO_TEST_FOLDER) / c.module;
                EXPECT_NE(said.find(where.string() + " cannot be loaded"), std::string::npos) << said;
            } else {
                EXPECT_EQ(said, "");
            }
        }
    }
    const Bytes png = EncodeWithLeptonica(picture.get(), IFF_PNG);
    EXPECT_EQ(imageio::LoadImageMemory(png.data(), png.size()).format, "PNG");
}

TEST(MissingModules, TheScanningUtilityFailsToStartWithAClearError) {
    ::testing::internal::CaptureStderr();
    try {
        scan::RunScannerTool(scan::ToolSettings{});
        ADD_FAILURE() << "ran without its module";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("libtescaro_scanner_tool.so"), std::string::npos) << error.what();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("libtescaro_scanner_tool.so cannot be loaded"), std::string::npos) << said;
}

}  // namespace
}  // namespace tescaro::testing::images
