// The decoders that live in modules: the format sniffing that decides for
// HEIF without libheif, the module loader's failures, HEIF from the decoding
// worker as the module makes it, and several threads decoding HEIF at once.

#include "sdk/imageio/DecoderModule.h"
#include "sdk/imageio/DecoderModules.h"
#include "sdk/imageio/ImageLoader.h"
#include "sdk/modules/PrivateModule.h"
#include "tests/imageio/ScratchFolder.h"
#include "tests/support/ImageSamples.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

namespace tescaro::testing::images {
namespace {

namespace fs = std::filesystem;

// libheif's own answer, as the loader used to ask it.
bool LibheifSaysHeif(const std::uint8_t* data, std::size_t size) {
    const heif_filetype_result result = heif_check_filetype(data, static_cast<int>(std::min<std::size_t>(size, 64)));
    return result == heif_filetype_yes_supported || result == heif_filetype_yes_unsupported;
}

TEST(HeifSniffing, AgreesWithLibheifOnEveryBrand) {
    const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs",    "mif1",
                                  "mif2", "msf1", "avif", "avis", "vvic", "vvis", "evbi", "evbs",    "jpeg",
                                  "j2ki", "miaf", "isom", "mp42", "qt  ", "crx ", "HEIC", "\0\0\0\0"};
    for (const char* brand : brands) {
        for (const std::size_t size :
             {std::size_t{8}, std::size_t{11}, std::size_t{12}, std::size_t{24}, std::size_t{64}}) {
            std::array<std::uint8_t, 64> box{0, 0, 0, 24, 'f', 't', 'y', 'p'};
            std::memcpy(box.data() + 8, brand, 4);
            std::memcpy(box.data() + 16, "mif1heic", 8);
            EXPECT_EQ(imageio::detail::IsHeifFileType(box.data(), size), LibheifSaysHeif(box.data(), size))
                << "brand \"" << std::string(brand, 4) << "\", " << size << " bytes";
        }
    }
    const Bytes heif = EncodeHeif(Picture().get());
    EXPECT_TRUE(imageio::detail::IsHeifFileType(heif.data(), heif.size()));
}

// A FIFO handed to the dynamic loader would block: the fixture's alarm ends it.
class PrivateModuleFailure : public ScratchFolderTest {
protected:
    PrivateModuleFailure() : ScratchFolderTest("tescaro-modules") {}
};

TEST_F(PrivateModuleFailure, EachBrokenInstallationIsToldAndKept) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& module);
        int version;  // the HEIF module's table is of kDecoderModuleVersion
        const char* says;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, 1, "it is not installed"},
        {"a folder", [](const fs::path& module) { fs::create_directory(module); }, 1, "not a regular file"},
        {"a FIFO", [](const fs::path& module) { ::mkfifo(module.c_str(), 0600); }, 1, "not a regular file"},
        {"not a library", [](const fs::path& module) { std::ofstream(module) << "not an ELF file"; }, 1,
         "cannot be loaded"},
        {"a library without the entry point",
         [](const fs::path& module) { fs::copy_file(TESCARO_LIBRARY_WITHOUT_ENTRY, module); }, 1,
         "has no entry point TescaroModuleEntry"},
        {"a module of another version", [](const fs::path& module) { fs::copy_file(TESCARO_HEIF_MODULE, module); },
         kDecoderModuleVersion + 1, "is of version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = folder_ / c.what;
        fs::create_directory(folder);
        c.make(folder / "libtescaro_test.so");
        modules::PrivateModule module("libtescaro_test.so", c.version, "the test module", folder);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(module.Table(), nullptr);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(module.Error().find(c.says), std::string::npos) << module.Error();
        EXPECT_NE(module.Error().find((folder / "libtescaro_test.so").string()), std::string::npos) << module.Error();
        EXPECT_EQ(said, "tescaro: the test module is unavailable: " + module.Error() + "\n");
        // Kept, not retried (nor told again): the same answer once the file is mended.
        fs::remove_all(folder / "libtescaro_test.so");
        fs::copy_file(TESCARO_HEIF_MODULE, folder / "libtescaro_test.so");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(module.Table(), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    // The mended file, as a new module, loads.
    modules::PrivateModule mended("libtescaro_test.so", kDecoderModuleVersion, "the test module", folder_ / "missing");
    EXPECT_NE(mended.Table(), nullptr) << mended.Error();
}

TEST(DecoderModules, ThreadsDecodingHeifAtOnceEachGetTheirPage) {
    // Every thread starts together, each with a decoding worker of its own.
    const Bytes heif = EncodeHeif(Picture().get());
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> decoded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            try {
                const imageio::LoadedImage image = imageio::LoadImageMemory(heif.data(), heif.size());
                if (image.format == "HEIF" && image.pages.size() == 1 && pixGetWidth(image.pages[0].get()) == 96)
                    decoded.fetch_add(1);
            } catch (const std::exception&) {}
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(decoded.load(), kThreads);
}

// The worker hands over the module's pages word for word: depth, samples,
// resolution and every row, in colour and grey.
TEST(DecoderModules, HeifFromTheWorkerIsTheModulesOwnPage) {
    const PixPtr picture = Picture();
    for (const HeifPlanes planes : {HeifPlanes::InterleavedRgb, HeifPlanes::YCbCr444, HeifPlanes::YCbCr420})
        for (const std::int64_t grayAbove : {std::numeric_limits<std::int64_t>::max(), std::int64_t{1}}) {
            SCOPED_TRACE(static_cast<int>(planes) * 10 + (grayAbove == 1));
            const Bytes heif = EncodeHeif(picture.get(), planes);
            imageio::LoadOptions options;
            options.grayAbovePixels = grayAbove;
            const imageio::LoadedImage fromWorker = imageio::LoadImageMemory(heif.data(), heif.size(), options);
            imageio::detail::Decoding d(heif.data(), heif.size(), "из памяти", options);
            imageio::LoadedImage here;
            imageio::detail::DecodeHeifWithModule(d, here);
            EXPECT_EQ(fromWorker.format, here.format);
            EXPECT_EQ(fromWorker.pagesInFile, here.pagesInFile);
            ASSERT_EQ(fromWorker.pages.size(), 1u);
            ASSERT_EQ(here.pages.size(), 1u);
            PIX* a = fromWorker.pages[0].get();
            PIX* b = here.pages[0].get();
            EXPECT_EQ(pixGetDepth(a), grayAbove == 1 ? 8 : 32);
            EXPECT_EQ(pixGetDepth(a), pixGetDepth(b));
            EXPECT_EQ(pixGetSpp(a), pixGetSpp(b));
            EXPECT_EQ(pixGetXRes(a), pixGetXRes(b));
            EXPECT_EQ(pixGetYRes(a), pixGetYRes(b));
            l_int32 same = 0;
            pixEqual(a, b, &same);
            EXPECT_TRUE(same);
        }
}

}  // namespace
}  // namespace tescaro::testing::images
