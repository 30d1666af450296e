// mrz_bench: recognises each image file with the service's engine
// (sdk/engine), printing one JSON document per file (the complete, indented
// result), so the accuracy benchmark can run without the service.
//
//   mrz_bench [--threshold P] FILE...
//   mrz_bench --cells FILE...
//
// With --cells it prints instead, one line a file, the reader's cells: for
// each line of the zone, each cell's three best characters and scores
// ({"file":..., "cells":[[[["A",0.9],["4",0.05],...], ...], ...]}), for
// studying what the decoder is given.
//
// Exits with 1 when a file could not be loaded (its document is still printed,
// with status "NotRecognized"), 2 on bad usage.

#include "sdk/engine/Engine.h"
#include "sdk/mrz/Json.h"
#include "sdk/reader/ZoneReader.h"
#include "sdk/imageio/ImageLoader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// The reader's cells of each file, three best characters a cell.
int PrintCells(const std::vector<std::string>& files) {
    using namespace tescaro;
    const auto reader = reader::ZoneReader::Create();
    for (const auto& file : files) {
        std::string out = "{\"file\":\"" + file + "\",\"cells\":[";
        try {
            const imageio::LoadedImage image = imageio::LoadImageFile(file);
            const reader::PageReading reading = reader->Read(image.pages.front().get());
            for (std::size_t line = 0; reading.found && line < reading.cells.size(); ++line) {
                out += line ? ",[" : "[";
                for (std::size_t column = 0; column < reading.cells[line].size(); ++column) {
                    const auto& score = reading.cells[line][column].score;
                    std::array<std::size_t, kZoneAlphabetSize> order{};
                    std::iota(order.begin(), order.end(), std::size_t{0});
                    std::partial_sort(order.begin(), order.begin() + 3, order.end(),
                                      [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
                    out += column ? ",[" : "[";
                    for (std::size_t k = 0; k < 3; ++k)
                        out += std::string(k ? "," : "") + "[\"" + kZoneAlphabet[order[k]] + "\"," +
                               std::to_string(score[order[k]]) + "]";
                    out += "]";
                }
                out += "]";
            }
        } catch (const std::exception&) {}
        out += "]}\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tescaro;
    mrz::DecodeOptions options;
    std::vector<std::string> files;
    bool cells = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cells") {
            cells = true;
        } else if (arg == "--threshold" && i + 1 < argc) {
            options.confidenceThreshold = std::stof(argv[++i]);
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: mrz_bench [--threshold P | --cells] FILE...\n");
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (cells) return PrintCells(files);
    const auto created = std::chrono::steady_clock::now();
    engine::Engine engine;
    engine.Load();
    const auto ready = std::chrono::steady_clock::now();
    std::fprintf(
        stderr, "engine loaded in %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ready - created).count()));

    int status = 0;
    for (const auto& file : files) {
        mrz::Report report;
        try {
            const imageio::LoadedImage image = imageio::LoadImageFile(file);
            report = engine.Recognize(image.pages.front().get(), options);
        } catch (const std::exception& error) {
            report.decoded.status = mrz::Status::Failed;
            report.decoded.message = error.what();
            status = 1;
        }
        const std::string json = mrz::ToJson(report, mrz::JsonFormat::Indented, mrz::JsonContent::Everything);
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fputc('\n', stdout);
    }
    return status;
}
