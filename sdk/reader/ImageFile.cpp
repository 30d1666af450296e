#include "sdk/reader/ImageFile.h"

#include <utility>

namespace tescaro::reader {

PixPtr LoadImageFile(const std::string& utf8Path) { return std::move(imageio::LoadImageFile(utf8Path).pages.front()); }

PixPtr LoadImageMemory(const std::uint8_t* data, std::size_t size) {
    return std::move(imageio::LoadImageMemory(data, size).pages.front());
}

}  // namespace tescaro::reader
