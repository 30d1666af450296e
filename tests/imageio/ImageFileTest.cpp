// Opening a page image by name or from memory: every way a name or its bytes
// can fail has its own reason, and each everyday format loads what was written.
#include "sdk/imageio/ImageLoader.h"
#include "tests/support/ImageSamples.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tescaro::imageio {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Encode(PIX* pix, int format) {
    l_uint8* bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(pixWriteMem(&bytes, &size, pix, format), 0) << "format " << format;
    std::vector<std::uint8_t> out(bytes, bytes + size);
    lept_free(bytes);
    return out;
}

PixPtr TestPicture(int depth) {
    PixPtr gray(pixCreate(97, 61, 8));
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) pixSetPixel(gray.get(), x, y, static_cast<l_uint32>((x * 7 + y * 3) % 256));
    if (depth == 1) return PixPtr(pixThresholdToBinary(gray.get(), 128));
    if (depth == 32) return PixPtr(pixConvertTo32(gray.get()));
    return gray;
}

class ImageFileTest : public ::testing::Test {
public:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tescaro-image-file-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const fs::path path = folder_ / fs::u8path(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::string Folder() const { return folder_.string(); }

private:
    fs::path folder_;
};

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> CutInHalf(std::vector<std::uint8_t> bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
}

using testing::images::HugeBmp;
using testing::images::HugePng;

struct Refusal {
    const char* name;
    std::function<std::string(ImageFileTest&)> makePath;
    ImageLoadFailure failure;
    const char* messagePart;  // the message must hold this
};

class ImageFileRefusal : public ImageFileTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ImageFileRefusal, IsReportedWithItsOwnReason) {
    const Refusal& row = GetParam();
    const std::string path = row.makePath(*this);
    try {
        LoadImageFile(path);
        FAIL() << row.name << ": loaded";
    } catch (const ImageLoadError& error) {
        EXPECT_EQ(static_cast<int>(error.failure), static_cast<int>(row.failure)) << error.what();
        const std::string message = error.what();
        EXPECT_NE(message.find(row.messagePart), std::string::npos) << message;
        if (!path.empty()) {
            EXPECT_NE(message.find("«" + path + "»"), std::string::npos) << message;
        }
    }
}

const Refusal kRefusals[] = {
    {"EmptyName", [](ImageFileTest&) { return std::string(); }, ImageLoadFailure::EmptyName, "не указано имя"},
    {"Missing", [](ImageFileTest& t) { return t.Folder() + "/нет-такого.jpg"; }, ImageLoadFailure::Missing,
     "не найден"},
    {"MissingBehindAFile", [](ImageFileTest& t) { return t.Write("plain.png", Text("x")) + "/inner.png"; },
     ImageLoadFailure::Missing, "не найден"},
    {"Folder", [](ImageFileTest& t) { return t.Folder(); }, ImageLoadFailure::IsFolder, "папка"},
    // Root reads any file whatever its mode, so unreadable files are made in ways root cannot read either.
    {"SymlinkLoop",
     [](ImageFileTest& t) {
         const std::string a = t.Folder() + "/a.png", b = t.Folder() + "/b.png";
         EXPECT_EQ(::symlink(b.c_str(), a.c_str()), 0);
         EXPECT_EQ(::symlink(a.c_str(), b.c_str()), 0);
         return a;
     },
     ImageLoadFailure::Unreadable, "символических ссылок"},
    {"ReadFails", [](ImageFileTest&) { return std::string("/proc/self/mem"); }, ImageLoadFailure::Unreadable,
     "ошибка ввода-вывода"},
    {"Pipe",  // would block forever if opened and read like a file
     [](ImageFileTest& t) {
         const std::string path = t.Folder() + "/pipe.png";
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
     },
     ImageLoadFailure::Unreadable, "не обычный файл"},
    {"EmptyFile", [](ImageFileTest& t) { return t.Write("empty.jpg", {}); }, ImageLoadFailure::NotAnImage, "пуст"},
    {"TextFile", [](ImageFileTest& t) { return t.Write("notes.jpg", Text("Это не картинка, а текст.\n")); },
     ImageLoadFailure::NotAnImage, "не являются изображением"},
    {"TruncatedJpeg",
     [](ImageFileTest& t) { return t.Write("cut.jpg", CutInHalf(Encode(TestPicture(32).get(), IFF_JFIF_JPEG))); },
     ImageLoadFailure::Truncated, "JPEG обрезано"},
    {"TruncatedPng",
     [](ImageFileTest& t) { return t.Write("cut.png", CutInHalf(Encode(TestPicture(8).get(), IFF_PNG))); },
     ImageLoadFailure::Truncated, "PNG обрезано"},
    {"TruncatedTiff",
     [](ImageFileTest& t) { return t.Write("cut.tif", CutInHalf(Encode(TestPicture(8).get(), IFF_TIFF))); },
     ImageLoadFailure::Truncated, "TIFF обрезано"},
    {"TruncatedBmp",
     [](ImageFileTest& t) { return t.Write("cut.bmp", CutInHalf(Encode(TestPicture(8).get(), IFF_BMP))); },
     ImageLoadFailure::Truncated, "BMP обрезано"},
    {"TruncatedPnm",
     [](ImageFileTest& t) { return t.Write("cut.pgm", CutInHalf(Encode(TestPicture(8).get(), IFF_PNM))); },
     ImageLoadFailure::Truncated, "PNM обрезано"},
    {"HugePng", [](ImageFileTest& t) { return t.Write("huge.png", HugePng()); }, ImageLoadFailure::TooLarge,
     "100000 × 100000 точек больше допустимого (не более 100 мегапикселей и не более 50000 точек по стороне)"},
    {"HugeBmp", [](ImageFileTest& t) { return t.Write("huge.bmp", HugeBmp()); }, ImageLoadFailure::TooLarge,
     "100 мегапикселей"},
    {"HugePnm", [](ImageFileTest& t) { return t.Write("huge.pgm", Text("P5\n100000 100000\n255\n")); },
     ImageLoadFailure::TooLarge, "100 мегапикселей"},
    {"OneSideTooLong", [](ImageFileTest& t) { return t.Write("strip.pgm", Text("P5\n60000 10\n255\n")); },
     ImageLoadFailure::TooLarge, "50000 точек по стороне"},
    {"Gif", [](ImageFileTest& t) { return t.Write("anim.gif", Text("GIF89a\x01\x00\x01\x00\x00\x00\x00;")); },
     ImageLoadFailure::Unsupported, "формат GIF не поддерживается"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, ImageFileRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

struct Format {
    const char* name;
    int format;
    int depth;  // of the picture written
    bool lossless;
};

class ImageFileFormat : public ImageFileTest, public ::testing::WithParamInterface<Format> {};

TEST_P(ImageFileFormat, LoadsWhatWasWritten) {
    const Format& row = GetParam();
    const PixPtr written = TestPicture(row.depth);
    const std::string path = Write(std::string("страница.") + row.name, Encode(written.get(), row.format));
    const PixPtr loaded = std::move(LoadImageFile(path).pages.front());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(pixGetWidth(loaded.get()), 97);
    EXPECT_EQ(pixGetHeight(loaded.get()), 61);
    if (row.lossless) {
        l_int32 same = 0;
        pixEqual(written.get(), loaded.get(), &same);
        EXPECT_TRUE(same) << row.name;
    }
}

const Format kFormats[] = {
    {"jpg", IFF_JFIF_JPEG, 32, false}, {"png", IFF_PNG, 8, true},  {"tif", IFF_TIFF_LZW, 8, true},
    {"g4.tif", IFF_TIFF_G4, 1, true},  {"bmp", IFF_BMP, 32, true}, {"pgm", IFF_PNM, 8, true},
    {"ppm", IFF_PNM, 32, true},        {"pbm", IFF_PNM, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Formats, ImageFileFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& row) {
                             std::string name = row.param.name;
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

TEST(ImageMemory, RefusesEmptyAndNamesTheMemory) {
    try {
        LoadImageMemory(nullptr, 0);
        FAIL() << "loaded nothing";
    } catch (const ImageLoadError& error) {
        EXPECT_EQ(error.failure, ImageLoadFailure::NotAnImage);
        EXPECT_NE(std::string(error.what()).find("из памяти"), std::string::npos) << error.what();
    }
}

TEST(ImageMemory, ShortDataIsNeverReadPastItsEnd) {
    // Every prefix of a valid file: refused or decoded, never a crash (run under ASan).
    const std::vector<std::uint8_t> files[] = {
        Encode(TestPicture(8).get(), IFF_PNG), Encode(TestPicture(32).get(), IFF_JFIF_JPEG),
        Encode(TestPicture(8).get(), IFF_BMP), Encode(TestPicture(8).get(), IFF_PNM),
        Encode(TestPicture(8).get(), IFF_TIFF)};
    for (const auto& file : files)
        for (std::size_t size = 1; size < file.size(); size += 1 + size / 8) {
            const std::vector<std::uint8_t> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
            try {
                LoadImageMemory(prefix.data(), prefix.size());
            } catch (const ImageLoadError&) {}
        }
}

}  // namespace
}  // namespace tescaro::imageio
