// write_crafted_inputs FOLDER: writes the crafted files of CraftedInputs.h
// into FOLDER, for measuring what the tool and the window spend on them.

#include "tests/support/CraftedInputs.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    using namespace tescaro::testing::images;
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_crafted_inputs FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<std::pair<std::string, std::function<Bytes()>>> files = {
        {"grid-32767.heic", [] { return HeifGridClaiming(32767, 32767); }},
        {"nested-forms-12.pdf", [] { return NestedFormsPdf(12); }},
        {"nested-forms-13.pdf", [] { return NestedFormsPdf(13); }},
        {"page-49996x2000.pdf", [] { return BlankPdfPage(49996 * 72.0 / 300, 2000 * 72.0 / 300); }},
        {"embedded-jpeg-cut-50.pdf", [] { return PdfWithJpegCutTo(50); }},
        {"embedded-jpeg-cut-90.pdf", [] { return PdfWithJpegCutTo(90); }},
        {"embedded-jpeg-whole.pdf", [] { return PdfWithJpegCutTo(100); }},
        {"pages-12.tif", [] { return ManyPageTiff(12); }},
        {"pages-100000.tif", [] { return ManyPageTiff(100000); }},
        // Honest files at the pixel limit, for the memory bound.
        {"honest-10000.heic",
         [] {
             const tescaro::PixPtr page(pixScaleToSize(Picture().get(), 10000, 10000));
             return EncodeHeif(page.get());
         }},
        {"honest-10000.pdf", [] { return BlankPdfPage(10000 * 72.0 / 300, 10000 * 72.0 / 300); }},
        {"honest-10000.webp",
         [] {
             const tescaro::PixPtr page(pixScaleToSize(Picture().get(), 10000, 10000));
             return EncodeWebp(page.get());
         }},
        {"honest-10000.bmp",
         [] {
             const tescaro::PixPtr page(pixScaleToSize(Picture().get(), 10000, 10000));
             return EncodeWithLeptonica(page.get(), IFF_BMP);
         }},
        {"honest-10000.ppm",
         [] {
             const tescaro::PixPtr page(pixScaleToSize(Picture().get(), 10000, 10000));
             return EncodeWithLeptonica(page.get(), IFF_PNM);
         }},
    };
    try {
        for (const auto& [name, make] : files) {
            const Bytes bytes = make();
            std::ofstream(folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::printf("%s\t%zu bytes\n", name.c_str(), bytes.size());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write_crafted_inputs: %s\n", error.what());
        return 1;
    }
    return 0;
}
