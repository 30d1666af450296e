#pragma once
// Images the service's tests write for themselves.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tescaro::testing {

// A plain light page with a few dark blocks and no zone, written as PNG.
std::filesystem::path WritePageWithoutZone(const std::filesystem::path& path, int width = 800, int height = 600);

// The bytes of a PNG declaring `width` x `height` pixels in its header, with
// no pixel data (the end chunk follows the header).
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height);

}  // namespace tescaro::testing
