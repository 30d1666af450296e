// LoadFromFile: the formats it decodes, and every kind of bad input refused
// with its own status and description, never a crash.

#include "platform/com/Utf.h"
#include "sdk/common/Pix.h"
#include "tests/sdk/ServiceTesting.h"
#include "tests/support/ImageSamples.h"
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
    } formats[] = {{"page.jpg", IFF_JFIF_JPEG},
                   {"page.png", IFF_PNG},
                   {"page.tif", IFF_TIFF_LZW},
                   {"page.bmp", IFF_BMP},
                   {"page.pgm", IFF_PNM}};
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
        {"truncated JPEG", folder_.Write("cut.jpg", jpeg.substr(0, jpeg.size() / 2)).string(), E_INVALIDARG, "cut.jpg"},
        {"absurd declared size", folder_.Write("huge.png", PngHeaderOnly(200000, 200000)).string(), E_INVALIDARG, "50"},
        {"unsupported format",
         folder_.Write("anim.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)).string(), E_INVALIDARG,
         "anim.gif"},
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

// The loader's whole bad-input table through LoadFromFile: each refused with
// the status of its kind and the loader's reason, nothing on standard error.
class LoadFromFileBadInput : public ImageLoadingTest,
                             public ::testing::WithParamInterface<tescaro::testing::images::BadInput> {};

HRESULT StatusOfFailure(imageio::ImageLoadFailure failure) {
    switch (failure) {
        case imageio::ImageLoadFailure::Missing: return MakeStatus(0x80070002);
        case imageio::ImageLoadFailure::IsFolder:
        case imageio::ImageLoadFailure::Unreadable: return E_ACCESSDENIED;
        default: return E_INVALIDARG;
    }
}

TEST_P(LoadFromFileBadInput, IsRefusedWithTheLoadersReason) {
    const std::string path = GetParam().make(folder_.Path());
    HRESULT status = S_OK;
    tescaro::testing::images::StderrCapture stderrText;
    const auto image = Load(path, &status);
    EXPECT_EQ(stderrText.Finish(), "");
    EXPECT_FALSE(image);
    std::string description;
    EXPECT_TRUE(FailsWithDescription(status, StatusOfFailure(GetParam().failure), &description));
    EXPECT_NE(description.find(GetParam().reasonPart), std::string::npos) << description;
}

INSTANTIATE_TEST_SUITE_P(Inputs, LoadFromFileBadInput, ::testing::ValuesIn(tescaro::testing::images::BadInputs()),
                         [](const ::testing::TestParamInfo<tescaro::testing::images::BadInput>& row) {
                             return row.param.name;
                         });

// What a recognition says: its fields, and its warning on pages, if any.
struct Reading {
    std::string fields;
    std::string pageWarning;
};

class PageOrderTest : public ImageLoadingTest {
protected:
    Reading Read(const std::string& path) {
        const auto result = RecognizeFile(path);
        if (!result) return {};
        const std::string full = Json(result.get(), true);
        Reading reading{Json(result.get(), true, true), {}};
        const std::string marker = "{\"code\":\"Page\",\"message\":\"";
        const auto page = full.find(marker);
        if (page != std::string::npos) {
            const auto start = page + marker.size();
            reading.pageWarning = full.substr(start, full.find('"', start) - start);
        }
        return reading;
    }
    PixPtr Passport() const { return PixPtr(pixRead(TESCARO_SAMPLE_IMAGE)); }
};

TEST_F(PageOrderTest, PagesAreTriedInOrderAndTheResultSaysWhichWasRead) {
    const Reading single = Read(TESCARO_SAMPLE_IMAGE);
    ASSERT_NE(single.fields.find("\"fields\""), std::string::npos) << single.fields;
    EXPECT_EQ(single.pageWarning, "");

    const PixPtr passport = Passport();
    const PixPtr blank(pixRead(png_.c_str()));
    ASSERT_TRUE(passport && blank);
    const double passportPoints = pixGetWidth(passport.get()) * 72.0 / 300;
    namespace images = tescaro::testing::images;
    const struct {
        const char* name;
        images::Bytes bytes;
        const char* warning;
    } files[] = {
        {"three.tif", images::EncodeTiff({blank.get(), passport.get(), blank.get()}),
         "Зона прочитана на странице 2 из 3."},
        {"two.pdf", images::EncodePdf({blank.get(), passport.get()}, passportPoints),
         "Зона прочитана на странице 2 из 2."},
        {"blank.tif", images::EncodeTiff({blank.get(), blank.get()}), "Зона не найдена ни на одной из 2 страниц."},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const auto path = folder_.Path() / file.name;
        folder_.Write(file.name, std::string(file.bytes.begin(), file.bytes.end()));
        const Reading reading = Read(path.string());
        EXPECT_EQ(reading.pageWarning, file.warning);
        if (std::string(file.name) != "blank.tif") {
            EXPECT_EQ(reading.fields, single.fields);
        }
    }
}

TEST_F(PageOrderTest, AnExifTurnedPhotoReadsAsTheUprightOne) {
    const Reading upright = Read(TESCARO_SAMPLE_IMAGE);
    const PixPtr passport = Passport();
    for (int orientation : {3, 6, 8}) {
        SCOPED_TRACE(orientation);
        const PixPtr stored = tescaro::testing::images::StoredFor(passport.get(), orientation);
        const auto jpeg = tescaro::testing::images::WithJpegOrientation(
            tescaro::testing::images::EncodeWithLeptonica(stored.get(), IFF_JFIF_JPEG), orientation);
        const std::string name = "turned-" + std::to_string(orientation) + ".jpg";
        folder_.Write(name, std::string(jpeg.begin(), jpeg.end()));
        EXPECT_EQ(Read((folder_.Path() / name).string()).fields, upright.fields);
    }
}

}  // namespace
}  // namespace tescaro::testing
