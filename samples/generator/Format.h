#pragma once
// The document formats the generator draws: the size of the document, and the
// shape of its machine-readable zone.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tescaro::samples {

enum class Format {
    Td3,  // passport, 2 lines of 44
    Russian,  // Russian internal passport, 2 lines of 44
    Td1,  // card, 3 lines of 30
    Td2,  // card, 2 lines of 36
    MrvA,  // visa, 2 lines of 44
    MrvB,  // visa, 2 lines of 36
    FrenchCard,  // French national identity card of 1988-2021, 2 lines of 36
};

struct FormatInfo {
    std::string_view name;  // the command-line and file name: "td3", "ru", ...
    std::string_view documentKind;  // the decoder's name of the kind
    int lines;  // the zone's line count
    int length;  // characters a line
    double widthMm;  // the document (for a visa, the sticker)
    double heightMm;
    unsigned seedSalt;  // keeps one seed's holders apart across formats
};

const FormatInfo& InfoOf(Format format);

// A cell of the zone, 0-based.
struct Cell {
    int line;
    int column;
};
// The cells that hold check digits (composite included).
std::vector<Cell> CheckDigitCells(Format format);
std::optional<Format> ParseFormat(std::string_view name);
// Every format, in the order the benchmark lists them.
const std::vector<Format>& AllFormats();

}  // namespace tescaro::samples
