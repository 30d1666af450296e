// LoadFromFile: the formats it decodes, and every kind of bad input refused
// with its own status and description, never a crash.

#include "platform/com/Utf.h"
#include "sdk/common/Pix.h"
#include "tests/sdk/ServiceTesting.h"
#include "tests/sdk/TestImages.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tescaro::testing {
namespace {

class ImageLoadingTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        InitializeService();
        png_ = WritePageWithoutZone(folder_.Path() / "page.png");
    }

    // Width and height of a loaded image, through a recognition's full data.
    std::pair<int, int> SizeOf(IComImage* image) {
        ComPtr<IComRecognitionResult> result;
        EXPECT_TRUE(HasStatus(Recognizer()->Recognize(image, Settings().get(), result.put()), S_OK));
        const std::string json = Json(result.get(), true);
        auto number = [&](const std::string& key) {
            const auto at = json.find("\"" + key + "\":", json.find("\"image\""));
            return at == std::string::npos ? -1 : std::stoi(json.substr(at + key.size() + 3));
        };
        return {number("width"), number("height")};
    }

    TemporaryFolder folder_;
    std::filesystem::path png_;
};

TEST_F(ImageLoadingTest, DecodesEveryFormatItOffers) {
    PixPtr page(pixRead(png_.c_str()));
    ASSERT_TRUE(page);
    const struct {
        const char* name;
        int format;
    } formats[] = {{"page.jpg", IFF_JFIF_JPEG}, {"page.png", IFF_PNG},  {"page.tif", IFF_TIFF_LZW},
                   {"page.bmp", IFF_BMP},       {"page.pgm", IFF_PNM}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        const auto path = folder_.Path() / ("written-" + std::string(format.name));
        ASSERT_EQ(pixWrite(path.c_str(), page.get(), format.format), 0);
        const auto image = Load(path.string());
        ASSERT_TRUE(image);
        EXPECT_EQ(SizeOf(image.get()), std::make_pair(800, 600));
    }
}

TEST_F(ImageLoadingTest, TakesANameWithCyrillicLetters) {
    const std::string name = "страница паспорта.png";  // UTF-8 source
    std::filesystem::copy_file(png_, folder_.Path() / name);
    EXPECT_TRUE(Load((folder_.Path() / name).string()));
}

TEST_F(ImageLoadingTest, RefusesBadInputEachWithItsOwnDescription) {
    std::filesystem::create_directory(folder_.Path() / "folder.png");
    const std::string jpeg = [&] {
        const auto path = folder_.Path() / "whole.jpg";
        PixPtr page(pixRead(png_.c_str()));
        pixWrite(path.c_str(), page.get(), IFF_JFIF_JPEG);
        return ReadBytes(path);
    }();

    struct Case {
        const char* input;
        std::string path;
        HRESULT status;
        const char* mentions;  // a part the description must hold
    };
    const std::vector<Case> cases = {
        {"empty name", "", E_INVALIDARG, ""},
        {"missing file", (folder_.Path() / "missing.png").string(), MakeStatus(0x80070002), "missing.png"},
        {"folder", (folder_.Path() / "folder.png").string(), E_ACCESSDENIED, "folder.png"},
        {"device, not a regular file", "/dev/null", E_ACCESSDENIED, "/dev/null"},
        {"empty file", folder_.Write("empty.png", "").string(), E_INVALIDARG, "empty.png"},
        {"text, not an image", folder_.Write("notes.jpg", "Не изображение, а текст.\n").string(), E_INVALIDARG,
         "notes.jpg"},
        {"truncated JPEG", folder_.Write("cut.jpg", jpeg.substr(0, jpeg.size() / 2)).string(), E_INVALIDARG,
         "cut.jpg"},
        {"absurd declared size", folder_.Write("huge.png", PngHeaderOnly(200000, 200000)).string(), E_INVALIDARG,
         "50"},
        {"unsupported format", folder_.Write("anim.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)).string(),
         E_INVALIDARG, "anim.gif"},
    };
    std::set<std::string> descriptions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        HRESULT status = S_OK;
        const auto image = Load(c.path, &status);
        std::string description;
        EXPECT_TRUE(FailsWithDescription(status, c.status, &description));
        EXPECT_FALSE(image);
        EXPECT_NE(description.find(c.mentions), std::string::npos) << description;
        // Distinct by what they say, not merely by the file they name.
        if (const auto at = description.find(c.path); !c.path.empty() && at != std::string::npos)
            description.replace(at, c.path.size(), "<file>");
        descriptions.insert(description);
    }
    EXPECT_EQ(descriptions.size(), cases.size()) << "two kinds of bad input share one description";
}

}  // namespace
}  // namespace tescaro::testing
