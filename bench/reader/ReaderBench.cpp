// Accuracy and speed of the zone reader on generated pages, or on image files.
//
//   reader_bench [--pages N]         generated pages of every class
//   reader_bench FILE...             load and read each file, print what was read
//   tescaro_reader_bench --write DIR         save one generated page of each class (PNG + lines)
//
// Time is measured per page for decoding (from JPEG bytes in memory, or from the
// file) plus reading, on the calling thread; the median is printed.

#include "sdk/reader/ImageFile.h"
#include "sdk/reader/ZoneReader.h"
#include "tests/support/ZonePageRenderer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using tescaro::PixPtr;
using tescaro::reader::ZoneReader;
using tescaro::reader::ZoneReading;
using Clock = std::chrono::steady_clock;

namespace {

struct PageClass {
    const char* name;
    tescaro::testing::PageOptions options;
};

std::vector<PageClass> Classes() {
    using tescaro::testing::PageOptions;
    const auto with = [](auto change) {
        PageOptions options;
        options.dpi = 265;  // a spread of about 1300 x 1840 pixels
        options.jpegQuality = 85;
        change(options);
        return options;
    };
    return {
        {"clean", with([](PageOptions&) {})},
        {"small (caps ~14 px)", with([](PageOptions& o) { o.dpi = 143; })},
        {"rotated 5", with([](PageOptions& o) { o.angleDegrees = 5; })},
        {"rotated -10", with([](PageOptions& o) { o.angleDegrees = -10; })},
        {"noise 20", with([](PageOptions& o) { o.noiseSigma = 20; })},
        {"blur 1.5", with([](PageOptions& o) { o.blurSigma = 1.5; })},
        {"jpeg 40", with([](PageOptions& o) { o.jpegQuality = 40; })},
        {"uneven light", with([](PageOptions& o) { o.unevenLight = true; })},
        {"all at once, small", with([](PageOptions& o) {
             o.dpi = 160; o.angleDegrees = 4; o.noiseSigma = 12; o.blurSigma = 0.8; o.unevenLight = true; o.jpegQuality = 40;
         })},
        {"harsh (for calibration)", with([](PageOptions& o) {
             o.dpi = 150; o.angleDegrees = -7; o.noiseSigma = 30; o.blurSigma = 1.3; o.unevenLight = true; o.jpegQuality = 30;
         })},
        {"harsher", with([](PageOptions& o) {
             o.dpi = 135; o.angleDegrees = 3; o.noiseSigma = 40; o.blurSigma = 1.8; o.jpegQuality = 25;
         })},
    };
}

std::string Best(const ZoneReading& reading, std::size_t line) {
    std::string text;
    if (line < reading.cells.size())
        for (const auto& cell : reading.cells[line]) text += cell.Best();
    return text;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::uint8_t> EncodeJpeg(PIX* pix, int quality) {
    l_uint8* bytes = nullptr;
    size_t size = 0;
    pixWriteMemJpeg(&bytes, &size, pix, quality, 0);
    std::vector<std::uint8_t> out(bytes, bytes + size);
    lept_free(bytes);
    return out;
}

int RunGenerated(const ZoneReader& reader, int pages) {
    std::printf("%-22s %6s %8s %8s %8s %9s %9s\n", "class", "found", "chars%", "lines%", "med ms", "wrong>0.9", "right<0.5");
    std::array<int, 10> binCount{}, binRight{};
    std::map<std::string, int> confusions;
    for (const PageClass& pageClass : Classes()) {
        int found = 0, chars = 0, right = 0, lines = 0, linesRight = 0, confidentWrong = 0, doubtfulRight = 0;
        std::vector<double> times;
        for (int page = 0; page < pages; ++page) {
            const unsigned seed = static_cast<unsigned>(1000 + page);
            const auto text = tescaro::testing::MakeZoneText(seed);
            tescaro::testing::PageOptions options = pageClass.options;
            options.seed = seed;
            options.zoneTopMm += (page % 5) - 2;  // the zone not always at the same place
            options.zoneLeftMm += (page % 3) - 1;
            const int quality = options.jpegQuality;
            options.jpegQuality = 0;
            const PixPtr rendered = tescaro::testing::RenderZonePage(text.upper, text.lower, options);
            const std::vector<std::uint8_t> jpeg = EncodeJpeg(rendered.get(), quality);

            const auto start = Clock::now();
            const PixPtr loaded = tescaro::reader::LoadImageMemory(jpeg.data(), jpeg.size());
            const ZoneReading reading = reader.Read(loaded.get());
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

            found += reading.found;
            const std::string expected[] = {text.upper, text.lower};
            for (std::size_t line = 0; line < 2; ++line) {
                const std::string got = Best(reading, line);
                ++lines;
                linesRight += got == expected[line];
                if (got != expected[line] && std::getenv("TESCARO_BENCH_VERBOSE"))
                    std::printf("  page %d line %zu\n    want %s\n    got  %s\n", page, line, expected[line].c_str(), got.c_str());
                for (std::size_t k = 0; k < 44; ++k) {
                    ++chars;
                    const bool ok = k < got.size() && got[k] == expected[line][k];
                    right += ok;
                    if (k < got.size()) {
                        const float confidence = reading.cells[line][k].Confidence();
                        if (!ok) ++confusions[std::string(1, expected[line][k]) + "->" + got[k] + (confidence > 0.9f ? " sure" : "")];
                        confidentWrong += !ok && confidence > 0.9f;
                        doubtfulRight += ok && confidence < 0.5f;
                        const auto bin = std::min<std::size_t>(9, static_cast<std::size_t>(confidence * 10));
                        ++binCount[bin];
                        binRight[bin] += ok;
                    }
                }
            }
        }
        std::printf("%-22s %3d/%-3d %8.2f %8.1f %8.1f %9d %9d\n", pageClass.name, found, pages, 100.0 * right / chars,
                    100.0 * linesRight / lines, Median(times), confidentWrong, doubtfulRight);
    }
    std::printf("\ncalibration: confidence bin -> cells, share right\n");
    for (std::size_t bin = 0; bin < binCount.size(); ++bin)
        if (binCount[bin] > 0)
            std::printf("  %.1f-%.1f  %7d  %6.2f%%\n", static_cast<double>(bin) / 10, static_cast<double>(bin + 1) / 10, binCount[bin],
                        100.0 * binRight[bin] / binCount[bin]);
    std::printf("\nconfusions (truth->read):");
    for (const auto& [pair, count] : confusions) std::printf("  %s x%d", pair.c_str(), count);
    std::printf("\n");
    return 0;
}

int WritePages(const char* folder) {
    int index = 0;
    for (const PageClass& pageClass : Classes()) {
        const auto text = tescaro::testing::MakeZoneText(static_cast<unsigned>(1000 + index));
        const PixPtr page = tescaro::testing::RenderZonePage(text.upper, text.lower, pageClass.options);
        const std::string base = std::string(folder) + "/page" + std::to_string(index++);
        pixWrite((base + ".png").c_str(), page.get(), IFF_PNG);
        if (FILE* truth = std::fopen((base + ".txt").c_str(), "w")) {
            std::fprintf(truth, "%s\n%s\n", text.upper.c_str(), text.lower.c_str());
            std::fclose(truth);
        }
        std::printf("%s.png: %s\n", base.c_str(), pageClass.name);
    }
    return 0;
}

int RunFiles(const ZoneReader& reader, int count, char** files) {
    std::vector<double> times;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        try {
            const auto start = Clock::now();
            const PixPtr page = tescaro::reader::LoadImageFile(files[i]);
            const ZoneReading reading = reader.Read(page.get());
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::printf("%s: %s %.1f ms", files[i], reading.found ? "zone" : "no zone", times.back());
            if (reading.found)
                std::printf(" at %d,%d %dx%d, %.2f deg, caps %.1f px\n  %s\n  %s", reading.left, reading.top, reading.width,
                            reading.height, reading.skewDegrees, reading.characterHeightPx, Best(reading, 0).c_str(),
                            Best(reading, 1).c_str());
            std::printf("\n");
        } catch (const std::exception& error) {
            std::printf("%s: %s\n", files[i], error.what());
            ++failures;
        }
    }
    std::printf("median %.1f ms over %zu pages\n", Median(times), times.size());
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 20;
    int first = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--pages") == 0) {
        pages = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return WritePages(argv[2]);
    const auto start = Clock::now();
    const std::unique_ptr<ZoneReader> reader = ZoneReader::Create();
    std::printf("ZoneReader::Create: %.1f ms\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return first < argc ? RunFiles(*reader, argc - first, argv + first) : RunGenerated(*reader, pages);
}
