#pragma once
// Pages of the page generator for the reader's tests, decoded from the file
// the generator writes for them (as a camera or scanner would give it), and
// a parameterised fixture that reads such pages with one shared reader.

#include "Generate.h"
#include "sdk/common/Pix.h"
#include "sdk/reader/ZoneReader.h"

#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace tescaro::reader::testing {

struct PageCase {
    const char* name;
    samples::Format format;
    samples::Degradation degradation;
    std::uint64_t seed;  // one the generator damages so
};

inline void PrintTo(const PageCase& page, std::ostream* out) { *out << page.name; }

struct DecodedPage {
    samples::GeneratedPage page;
    PixPtr image;  // null when the file could not be written or read
};

// The page at 300 dpi, as the file of its class decodes.
inline DecodedPage MakePage(samples::Format format, std::uint64_t seed, samples::Degradation degradation) {
    static const samples::PageRenderer renderer(300);
    DecodedPage made{samples::Generate(samples::PageRequest{format, seed, 300, degradation, std::nullopt}, renderer),
                     nullptr};
    const QByteArray file = samples::EncodeFile(made.page, degradation);
    if (!file.isEmpty())
        made.image.reset(
            pixReadMem(reinterpret_cast<const l_uint8*>(file.constData()), static_cast<std::size_t>(file.size())));
    return made;
}

// Pages read with one reader for the whole suite.
class GeneratedPageTest : public ::testing::TestWithParam<PageCase> {
protected:
    static void SetUpTestSuite() { reader_ = ZoneReader::Create(); }
    static void TearDownTestSuite() { reader_.reset(); }

    // Expects the page's zone found and read line for line as it was printed.
    static void ExpectLinesAsPrinted(const PageCase& row) {
        const DecodedPage made = MakePage(row.format, row.seed, row.degradation);
        ASSERT_TRUE(made.image);
        const PageReading reading = reader_->Read(made.image.get());
        ASSERT_TRUE(reading.found);
        ASSERT_EQ(reading.cells.size(), made.page.zone.size());
        for (std::size_t line = 0; line < made.page.zone.size(); ++line) {
            std::string text;
            for (const CellScores& cell : reading.cells[line]) text += cell.Best();
            EXPECT_EQ(text, made.page.zone[line]) << "line " << line;
        }
    }

    static inline std::unique_ptr<ZoneReader> reader_;
};

}  // namespace tescaro::reader::testing
