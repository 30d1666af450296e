// mrz_bench: recognises each image file with the service's engine
// (sdk/engine), printing one JSON document per file (the complete, indented
// result), so the accuracy benchmark can run without the service.
//
//   mrz_bench [--threshold P] FILE...
//
// Exits with 1 when a file could not be loaded (its document is still printed,
// with status "NotRecognized"), 2 on bad usage.

#include "sdk/engine/Engine.h"
#include "sdk/mrz/Json.h"
#include "sdk/imageio/ImageLoader.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace tescaro;
    mrz::DecodeOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threshold" && i + 1 < argc) {
            options.confidenceThreshold = std::stof(argv[++i]);
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: mrz_bench [--threshold P] FILE...\n");
            return 2;
        } else {
            files.push_back(arg);
        }
    }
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
