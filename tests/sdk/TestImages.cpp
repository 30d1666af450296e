#include "tests/sdk/TestImages.h"

#include "sdk/common/Pix.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace tescaro::testing {

std::filesystem::path WritePageWithoutZone(const std::filesystem::path& path, int width, int height) {
    PixPtr page(pixCreate(width, height, 8));
    if (!page) throw std::runtime_error("pixCreate failed");
    pixSetAllArbitrary(page.get(), 235);
    for (int block = 0; block < 4; ++block) {
        BOX* box = boxCreate(40 + block * (width / 5), height / 4, width / 8, height / 3);
        pixSetInRectArbitrary(page.get(), box, 40);
        boxDestroy(&box);
    }
    if (pixWrite(path.c_str(), page.get(), IFF_PNG) != 0) throw std::runtime_error("pixWrite failed");
    return path;
}

namespace {

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void AppendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFFu);
}

}  // namespace

std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string chunk = "IHDR";
    AppendBigEndian(chunk, width);
    AppendBigEndian(chunk, height);
    chunk += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    AppendBigEndian(png, 13);
    png += chunk;
    AppendBigEndian(png, Crc32(chunk));
    AppendBigEndian(png, 0);
    png += "IEND";
    AppendBigEndian(png, Crc32("IEND"));
    return png;
}

}  // namespace tescaro::testing
