// Accuracy and speed of the zone reader on generated pages, or on image files.
//
//   reader_bench [--pages N]         generated pages of every class
//   reader_bench FILE...             load and read each file, print what was read
//   reader_bench --write DIR         save one generated page of each class (PNG + lines)
//
// TESCARO_BENCH_CLASS=TEXT runs only the classes whose names hold TEXT;
// TESCARO_BENCH_VERBOSE=1 prints every line read wrong.
//
// Classes cover the zone shapes (2 x 44, 2 x 36, 3 x 30), pages turned every way
// and photo-like harm. A page counts as "shape" right when the reader found as
// many lines and cells as were drawn. Time is measured per page for decoding
// (from JPEG bytes in memory, or from the file) plus reading, on the calling
// thread; the median is printed, and at the end the median of the pages that
// needed a turn as a ratio of the upright ones' (both from the same run).

#include "sdk/imageio/ImageLoader.h"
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
#include <utility>
#include <vector>

using tescaro::PixPtr;
using tescaro::reader::PageReading;
using tescaro::reader::ZoneReader;
using Clock = std::chrono::steady_clock;

namespace {

struct PageClass {
    const char* name;
    tescaro::testing::PageOptions options;
    int lines = 2, length = 44;
    bool turned = false;  // needs the reader to look beyond the upright search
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
    const auto far = [](PageOptions& o) { o.zoneTopMm = 80; };  // room for a zone turned far about its centre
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
             o.dpi = 160;
             o.angleDegrees = 4;
             o.noiseSigma = 12;
             o.blurSigma = 0.8;
             o.unevenLight = true;
             o.jpegQuality = 40;
         })},
        {"harsh (for calibration)", with([](PageOptions& o) {
             o.dpi = 150;
             o.angleDegrees = -7;
             o.noiseSigma = 30;
             o.blurSigma = 1.3;
             o.unevenLight = true;
             o.jpegQuality = 30;
         })},
        {"harsher", with([](PageOptions& o) {
             o.dpi = 135;
             o.angleDegrees = 3;
             o.noiseSigma = 40;
             o.blurSigma = 1.8;
             o.jpegQuality = 25;
         })},
        {"card 3x30", with([](PageOptions& o) { o.lineSpacingMm = 3.6; }), 3, 30},
        {"card 3x30 small", with([](PageOptions& o) {
             o.lineSpacingMm = 3.6;
             o.dpi = 160;
             o.noiseSigma = 10;
         }),
         3, 30},
        {"card 2x36", with([](PageOptions&) {}), 2, 36},
        {"card 2x36 rotated -8", with([](PageOptions& o) {
             o.angleDegrees = -8;
             o.blurSigma = 0.8;
         }),
         2, 36},
        {"rotated 20", with([&](PageOptions& o) {
             far(o);
             o.angleDegrees = 20;
         })},
        {"text line above",
         with([](PageOptions& o) { o.textAbove = "REPUBLIC OF UTOPIA  PASSPORT  PASS 12 NOV 2019"; })},
        {"thin ink", with([](PageOptions& o) {
             o.inkWeight = -0.9;
             o.blurSigma = 0.6;
         })},
        {"heavy ink", with([](PageOptions& o) {
             o.inkWeight = 1.2;
             o.blurSigma = 0.6;
         })},
        {"glare band", with([](PageOptions& o) { o.glare = 0.75; })},
        {"perspective 8%", with([](PageOptions& o) { o.perspective = 0.08; })},
        {"turned 90", with([](PageOptions& o) { o.quarterTurns = 1; }), 2, 44, true},
        {"turned 180", with([](PageOptions& o) { o.quarterTurns = 2; }), 2, 44, true},
        {"turned 270 card 3x30", with([](PageOptions& o) {
             o.quarterTurns = 3;
             o.lineSpacingMm = 3.6;
         }),
         3, 30, true},
        {"rotated 40", with([&](PageOptions& o) {
             far(o);
             o.angleDegrees = 40;
         }),
         2, 44, true},
        {"rotated 120 card 2x36", with([&](PageOptions& o) {
             far(o);
             o.angleDegrees = 120;
         }),
         2, 36, true},
    };
}

std::vector<std::string> LinesFor(const PageClass& pageClass, unsigned seed) {
    if (pageClass.lines == 2 && pageClass.length == 44) {
        const auto text = tescaro::testing::MakeZoneText(seed);
        return {text.upper, text.lower};
    }
    return tescaro::testing::MakeZoneLines(pageClass.lines, pageClass.length, seed);
}

std::string Best(const PageReading& reading, std::size_t line) {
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
    std::printf("%-24s %6s %6s %8s %8s %8s %9s %9s\n", "class", "found", "shape", "chars%", "lines%", "med ms",
                "wrong>0.9", "right<0.5");
    std::array<int, 10> binCount{}, binRight{};
    std::map<std::string, int> confusions;
    std::vector<double> uprightTimes, turnedTimes;
    const char* only = std::getenv("TESCARO_BENCH_CLASS");  // a part of the names of the classes to run
    for (const PageClass& pageClass : Classes()) {
        if (only != nullptr && std::strstr(pageClass.name, only) == nullptr) continue;
        int found = 0, shapes = 0, chars = 0, right = 0, lines = 0, linesRight = 0, confidentWrong = 0,
            doubtfulRight = 0;
        std::vector<double> times;
        for (int page = 0; page < pages; ++page) {
            const unsigned seed = static_cast<unsigned>(1000 + page);
            const std::vector<std::string> expected = LinesFor(pageClass, seed);
            tescaro::testing::PageOptions options = pageClass.options;
            options.seed = seed;
            options.zoneTopMm += (page % 5) - 2;  // the zone not always at the same place
            options.zoneLeftMm += (page % 3) - 1;
            const int quality = options.jpegQuality;
            options.jpegQuality = 0;
            const PixPtr rendered = tescaro::testing::RenderZonePage(expected, options);
            const std::vector<std::uint8_t> jpeg = EncodeJpeg(rendered.get(), quality);

            const auto start = Clock::now();
            const PixPtr loaded = std::move(tescaro::imageio::LoadImageMemory(jpeg.data(), jpeg.size()).pages.front());
            const PageReading reading = reader.Read(loaded.get());
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            (pageClass.turned ? turnedTimes : uprightTimes).push_back(times.back());

            found += reading.found;
            bool shape = reading.cells.size() == expected.size();
            for (std::size_t line = 0; shape && line < expected.size(); ++line)
                shape = reading.cells[line].size() == expected[line].size();
            shapes += shape;
            if (!shape && std::getenv("TESCARO_BENCH_VERBOSE")) {
                std::printf("  page %d read as %zu lines:", page, reading.cells.size());
                for (const auto& line : reading.cells) std::printf(" %zu", line.size());
                std::printf("\n");
            }
            for (std::size_t line = 0; line < expected.size(); ++line) {
                const std::string got = Best(reading, line);
                ++lines;
                linesRight += got == expected[line];
                if (got != expected[line] && std::getenv("TESCARO_BENCH_VERBOSE"))
                    std::printf("  page %d line %zu\n    want %s\n    got  %s\n", page, line, expected[line].c_str(),
                                got.c_str());
                for (std::size_t k = 0; k < expected[line].size(); ++k) {
                    ++chars;
                    const bool ok = shape && k < got.size() && got[k] == expected[line][k];
                    right += ok;
                    if (shape && k < got.size()) {
                        const float confidence = reading.cells[line][k].Confidence();
                        if (!ok)
                            ++confusions[std::string(1, expected[line][k]) + "->" + got[k] +
                                         (confidence > 0.9f ? " sure" : "")];
                        confidentWrong += !ok && confidence > 0.9f;
                        doubtfulRight += ok && confidence < 0.5f;
                        const auto bin = std::min<std::size_t>(9, static_cast<std::size_t>(confidence * 10));
                        ++binCount[bin];
                        binRight[bin] += ok;
                    }
                }
            }
        }
        std::printf("%-24s %3d/%-3d %5d %8.2f %8.1f %8.1f %9d %9d\n", pageClass.name, found, pages, shapes,
                    100.0 * right / chars, 100.0 * linesRight / lines, Median(times), confidentWrong, doubtfulRight);
    }
    std::printf("\nmedian ms: upright pages %.1f, turned pages %.1f, ratio %.2f\n", Median(uprightTimes),
                Median(turnedTimes), Median(turnedTimes) / std::max(Median(uprightTimes), 1e-9));
    std::printf("\ncalibration: confidence bin -> cells, share right\n");
    for (std::size_t bin = 0; bin < binCount.size(); ++bin)
        if (binCount[bin] > 0)
            std::printf("  %.1f-%.1f  %7d  %6.2f%%\n", static_cast<double>(bin) / 10, static_cast<double>(bin + 1) / 10,
                        binCount[bin], 100.0 * binRight[bin] / binCount[bin]);
    std::printf("\nconfusions (truth->read):");
    for (const auto& [pair, count] : confusions) std::printf("  %s x%d", pair.c_str(), count);
    std::printf("\n");
    return 0;
}

int WritePages(const char* folder) {
    int index = 0;
    for (const PageClass& pageClass : Classes()) {
        const std::vector<std::string> text = LinesFor(pageClass, static_cast<unsigned>(1000 + index));
        const PixPtr page = tescaro::testing::RenderZonePage(text, pageClass.options);
        const std::string base = std::string(folder) + "/page" + std::to_string(index++);
        pixWrite((base + ".png").c_str(), page.get(), IFF_PNG);
        if (FILE* truth = std::fopen((base + ".txt").c_str(), "w")) {
            for (const std::string& line : text) std::fprintf(truth, "%s\n", line.c_str());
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
            const PixPtr page = std::move(tescaro::imageio::LoadImageFile(files[i]).pages.front());
            const PageReading reading = reader.Read(page.get());
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::printf("%s: %s %.1f ms", files[i], reading.found ? "zone" : "no zone", times.back());
            if (reading.found) {
                std::printf(" at %d,%d %dx%d, %.2f deg, caps %.1f px", reading.left, reading.top, reading.width,
                            reading.height, reading.skewDegrees, reading.characterHeightPx);
                for (std::size_t line = 0; line < reading.cells.size(); ++line)
                    std::printf("\n  %s", Best(reading, line).c_str());
            }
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
    std::printf("ZoneReader::Create: %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return first < argc ? RunFiles(*reader, argc - first, argv + first) : RunGenerated(*reader, pages);
}
