// The image-serving device (SANE's pnm backend) fed from TESCARO_SCANNER_IMAGE.

#include "sdk/scan/ScannerSession.h"
#include "sdk/scan/ServedImage.h"
#include "tests/support/ImageSamples.h"
#include "tests/scan/TestDevice.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tescaro::scan {
namespace {

namespace fs = std::filesystem;

// A private temporary folder for the test's image and the engine's copies.
class ImageServing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tescaro-serving-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("TMPDIR", folder_.c_str(), 1);
        source_ = WritePicture(folder_ / "page.png", IFF_PNG);
        setenv(kScannerImageVariable, (folder_ / "page.png").c_str(), 1);
    }
    void TearDown() override {
        unsetenv(kScannerImageVariable);
        unsetenv("TMPDIR");
        fs::remove_all(folder_);
    }

    // A small colour picture with distinct rows and columns.
    static PixPtr WritePicture(const fs::path& path, l_int32 format) {
        PixPtr pix(pixCreate(37, 23, 32));
        for (l_int32 y = 0; y < 23; ++y)
            for (l_int32 x = 0; x < 37; ++x) {
                l_uint32 value = 0;
                composeRGBPixel(x * 7, y * 11, (x + y) * 3, &value);
                pixSetPixel(pix.get(), x, y, value);
            }
        pixWrite(path.c_str(), pix.get(), format);
        return pix;
    }

    std::size_t FilesInFolder() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}));
    }

    fs::path folder_;
    PixPtr source_;
};

TEST_F(ImageServing, DeviceIsListedFirstAndGivesTheImageBack) {
    const std::vector<DeviceInfo> devices = ScannerSession::Instance().FindDevices(~0u);
    ASSERT_FALSE(devices.empty());
    EXPECT_TRUE(IsImageServingDevice(devices.front().name)) << devices.front().name;

    ScanRequest request;
    request.deviceName = devices.front().name;
    const std::size_t filesBefore = FilesInFolder();
    const ScanOutcome outcome = ScannerSession::Instance().Scan(request);
    ASSERT_EQ(outcome.code, ScanStatusCode::Success) << outcome.message;
    l_int32 same = 0;
    pixEqual(source_.get(), outcome.image.get(), &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(outcome.resolutionUsed, 300);
    EXPECT_EQ(FilesInFolder(), filesBefore);  // the private PNM copy is gone
}

TEST_F(ImageServing, DevicesAreNamedForPeopleWithSanesNameBeside) {
    const struct {
        DeviceInfo device;
        const char* shown;
    } cases[] = {
        {{"pnm:0", "Noname", "PNM file reader", "virtual device"}, "Изображение из файла: page.png (pnm:0)"},
        {{"test:1", "Noname", "frontend-tester", "virtual device"}, "Тестовое устройство SANE (test:1)"},
        {{"epson2:libusb:001:004", "Epson", "GT-1500", "flatbed scanner"}, "Epson GT-1500 (epson2:libusb:001:004)"},
        {{"net:host:plustek:0", "", "", ""}, "net:host:plustek:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceDisplayName(c.device), c.shown);
    // The list the utility shows: the served file by its name, first.
    const std::vector<DeviceInfo> devices = ScannerSession::Instance().FindDevices(~0u);
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(DeviceDisplayName(devices.front()), "Изображение из файла: page.png (" + devices.front().name + ")");
}

struct ResolutionCase {
    int wanted;
    int used;
};

class ServingResolution : public ImageServing, public ::testing::WithParamInterface<ResolutionCase> {};

// The pnm device offers a list of resolutions from 75 to 300 dpi.
TEST_P(ServingResolution, NearestOfferedIsUsedAndSaid) {
    ScanRequest request;
    request.deviceName = "pnm:0";
    request.resolutionDpi = GetParam().wanted;
    const ScanOutcome outcome = ScannerSession::Instance().Scan(request);
    ASSERT_EQ(outcome.code, ScanStatusCode::Success) << outcome.message;
    EXPECT_EQ(outcome.resolutionUsed, GetParam().used);
    EXPECT_EQ(pixGetXRes(outcome.image.get()), GetParam().used);
    const std::string used = std::to_string(GetParam().used) + " dpi";
    EXPECT_NE(outcome.message.find(used), std::string::npos) << outcome.message;
    const bool mentionsWanted = outcome.message.find(std::to_string(GetParam().wanted) + " dpi") != std::string::npos;
    EXPECT_TRUE(mentionsWanted) << outcome.message;
    EXPECT_EQ(outcome.message.find("ближайш") != std::string::npos, GetParam().wanted != GetParam().used)
        << outcome.message;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ServingResolution,
                         ::testing::Values(ResolutionCase{300, 300}, ResolutionCase{600, 300}, ResolutionCase{80, 75},
                                           ResolutionCase{92, 90}));

TEST_F(ImageServing, GreyAndLineArtAreDerivedFromTheImage) {
    for (const auto& [mode, depth] : {std::pair{ScanMode::Gray, 8}, std::pair{ScanMode::LineArt, 1}}) {
        ScanRequest request;
        request.deviceName = "pnm:0";
        request.mode = mode;
        const ScanOutcome outcome = ScannerSession::Instance().Scan(request);
        ASSERT_EQ(outcome.code, ScanStatusCode::Success) << outcome.message;
        EXPECT_EQ(pixGetDepth(outcome.image.get()), depth);
        EXPECT_EQ(pixGetWidth(outcome.image.get()), 37);
        EXPECT_EQ(pixGetHeight(outcome.image.get()), 23);
    }
}

// The loader's whole bad-input table through the image-serving device: each
// a failed scan naming the loader's reason, at once, with nothing on
// standard error and nothing left in the temporary folder.
class ServingBadInput : public ImageServing,
                        public ::testing::WithParamInterface<tescaro::testing::images::BadInput> {};

TEST_P(ServingBadInput, IsAFailedScanNamingTheReason) {
    const fs::path inputs = folder_ / "inputs";
    fs::create_directory(inputs);
    const std::string path = GetParam().make(inputs);
    setenv(kScannerImageVariable, path.c_str(), 1);
    const std::size_t filesBefore = FilesInFolder();
    ScanRequest request;
    request.deviceName = "pnm:0";
    const auto start = std::chrono::steady_clock::now();
    tescaro::testing::images::StderrCapture stderrText;
    const ScanOutcome outcome = ScannerSession::Instance().Scan(request);
    EXPECT_EQ(stderrText.Finish(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(outcome.code, ScanStatusCode::Failed);
    EXPECT_NE(outcome.message.find("Сканер-имитатор не может подать изображение"), std::string::npos)
        << outcome.message;
    EXPECT_NE(outcome.message.find(GetParam().reasonPart), std::string::npos) << outcome.message;
    EXPECT_EQ(FilesInFolder(), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ServingBadInput, ::testing::ValuesIn(tescaro::testing::images::BadInputs()),
                         [](const ::testing::TestParamInfo<tescaro::testing::images::BadInput>& row) {
                             return row.param.name;
                         });

// The copy has no name in any folder while it is served, and goes with the
// process that made it, killed included; a large page is served grey, as the
// service would read it.
TEST_F(ImageServing, TheCopyHasNoNameAndGoesWithItsProcessEvenKilled) {
    const PixPtr large(pixScaleToSize(source_.get(), 5000, 4000));  // 20 megapixels
    pixWrite((folder_ / "large.png").c_str(), large.get(), IFF_PNG);
    const std::size_t files = FilesInFolder();
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    if (child == 0) {
        ServedImage image;
        std::string error;
        const bool ok = image.PrepareIn((folder_ / "large.png").string(), folder_.string(), error);
        const std::string said = ok ? image.Path() : "failed: " + error;
        (void)!write(answer[1], said.data(), said.size());
        close(answer[1]);
        pause();  // until killed
        _exit(0);
    }
    close(answer[1]);
    std::string path;
    char chunk[256];
    for (ssize_t n; (n = read(answer[0], chunk, sizeof chunk)) > 0;) path.append(chunk, static_cast<std::size_t>(n));
    close(answer[0]);
    EXPECT_EQ(path.rfind("/proc/" + std::to_string(child) + "/fd/", 0), 0u) << path;
    EXPECT_EQ(FilesInFolder(), files);
    std::FILE* copy = std::fopen(path.c_str(), "rb");
    EXPECT_NE(copy, nullptr) << path;
    if (copy) {
        char header[32] = {};
        EXPECT_EQ(std::fread(header, 1, 16, copy), 16u);
        EXPECT_EQ(std::string(header, 13), "P5\n5000 4000\n");
        std::fclose(copy);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(FilesInFolder(), files);
}

TEST_F(ImageServing, AnImageThatTakesTooLongToReadIsGivenUpAndCancelWorksMeanwhile) {
    // 16 megapixels take well over the 1 ms allowed here to decode and copy.
    PixPtr large(pixCreate(4000, 4000, 8));
    pixSetAll(large.get());
    pixWrite((folder_ / "large.png").c_str(), large.get(), IFF_PNG);
    setenv(kScannerImageVariable, (folder_ / "large.png").c_str(), 1);
    const std::size_t filesBefore = FilesInFolder();
    ScanRequest request;
    request.deviceName = "pnm:0";
    request.stallTimeout = std::chrono::milliseconds(1);
    const ScanOutcome outcome = ScannerSession::Instance().Scan(request, [](double) { return true; });
    EXPECT_EQ(outcome.code, ScanStatusCode::Failed);
    EXPECT_NE(outcome.message.find("длится дольше"), std::string::npos) << outcome.message;

    // The progress callback runs while the file is read, and can cancel.
    request.stallTimeout = std::chrono::seconds(60);
    const ScanOutcome cancelled = ScannerSession::Instance().Scan(request, [](double) { return false; });
    EXPECT_EQ(cancelled.code, ScanStatusCode::Cancelled) << cancelled.message;

    // The preparations given up finish on their own and take their copies with them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FilesInFolder() != filesBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(FilesInFolder(), filesBefore);
}

TEST_F(ImageServing, PalettedAndGreyFilesAreServedToo) {
    // A colour-mapped PNG and a grey JPEG: the device reads only plain PNM, so the copy must be normalised.
    PixPtr mapped(pixOctreeColorQuant(source_.get(), 128, 0));
    ASSERT_NE(mapped, nullptr);
    pixWrite((folder_ / "mapped.png").c_str(), mapped.get(), IFF_PNG);
    PixPtr gray(pixConvertRGBToLuminance(source_.get()));
    pixWrite((folder_ / "gray.jpg").c_str(), gray.get(), IFF_JFIF_JPEG);
    for (const char* name : {"mapped.png", "gray.jpg"}) {
        setenv(kScannerImageVariable, (folder_ / name).c_str(), 1);
        ScanRequest request;
        request.deviceName = "pnm:0";
        const ScanOutcome outcome = ScannerSession::Instance().Scan(request);
        ASSERT_EQ(outcome.code, ScanStatusCode::Success) << name << ": " << outcome.message;
        EXPECT_EQ(pixGetWidth(outcome.image.get()), 37) << name;
        EXPECT_EQ(pixGetDepth(outcome.image.get()), 32) << name;
    }
}

}  // namespace
}  // namespace tescaro::scan
