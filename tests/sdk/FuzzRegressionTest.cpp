// Every input in tests/sdk/fuzz-regressions (crashes the fuzzer found, and
// the hand-made inputs it started from) goes through load-and-recognise
// without a fault: the loader refuses it or the pipeline runs to its end.

#include "sdk/fuzz/FuzzPipeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tescaro::fuzz {
namespace {

TEST(FuzzRegressionTest, EveryCaseRunsWithoutAFault) {
    engine::Engine engine;
    engine.Load();
    std::vector<std::filesystem::path> cases;
    for (const auto& entry : std::filesystem::directory_iterator(TESCARO_FUZZ_REGRESSIONS))
        if (entry.is_regular_file() && entry.path().filename() != "README.md") cases.push_back(entry.path());
    ASSERT_FALSE(cases.empty()) << "no case in " << TESCARO_FUZZ_REGRESSIONS;
    for (const auto& path : cases) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream file(path, std::ios::binary);
        std::ostringstream read;
        read << file.rdbuf();
        const std::string bytes = read.str();
        EXPECT_NO_THROW(LoadAndRecognize(engine, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
}

}  // namespace
}  // namespace tescaro::fuzz
