// The tool's parts that need no service: how many threads memory allows, the
// escaped form of names shown on a terminal, CSV rows of odd results, and
// deep folder walks.

#include "sdk/tool/Inputs.h"
#include "sdk/tool/Records.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

namespace tescaro::tool {
namespace {

TEST(ToolParts, ThreadsAreBoundedByMemoryAsWellAsByCores) {
    constexpr std::uint64_t GB = 1ull << 30;
    const struct {
        const char* name;
        int wanted;
        std::optional<std::uint64_t> available;
        int jobs;
    } cases[] = {
        {"memory for more than the cores", 16, 64 * GB, 16},
        {"memory for fewer", 16, 4 * GB, 4 * GB / kMemoryPerJob},
        {"memory for none still runs one", 8, GB / 4, 1},
        {"unknown memory", 8, std::nullopt, 8},
        {"explicit -j is bounded the same way", 64, 2 * GB, 2 * GB / kMemoryPerJob},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JobsWithinMemory(c.wanted, c.available), c.jobs);
    }
    EXPECT_GT(AvailableMemory().value_or(1), 0u);
}

TEST(ToolParts, EscapedNamesAreSafeOnATerminalAndReversible) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain/name.png", "plain/name.png"},
        {"пас.jpg", "пас.jpg"},
        {"\xEF\xE0\xF1.jpg", "\\xEF\\xE0\\xF1.jpg"},
        {"a\x1B[2Jb", "a\\x1B[2Jb"},
        {"tab\tand\nline", "tab\\x09and\\x0Aline"},
        {"back\\slash", "back\\\\slash"},
        {"c1 \xC2\x9B control", "c1 \\xC2\\x9B control"},
    };
    for (const auto& c : cases) EXPECT_EQ(Escaped(c.text), c.shown) << c.text;
    EXPECT_EQ(Base64("\xEF\xE0\xF1"), "7+Dx");
    EXPECT_EQ(Base64("ab"), "YWI=");
    EXPECT_EQ(Base64("a"), "YQ==");
}

// A result that is not the JSON object the service writes is still one row of
// the header's width, never an exception that ends the batch.
TEST(ToolParts, CsvRowOfAnyResultIsOneRowOfTheHeadersWidth) {
    const auto cells = [](const std::string& line) {
        std::size_t commas = 0;
        bool quoted = false;
        for (char c : line) {
            if (c == '"') quoted = !quoted;
            if (c == ',' && !quoted) ++commas;
        }
        return commas + 1;
    };
    const std::size_t width = cells(CsvHeader());
    const struct {
        const char* result;
        bool notJson;
    } cases[] = {
        {"not json at all", true},
        {"", true},
        {"{\"status\": ", true},
        {"[1, 2]", true},
        {"42", true},
        {"\"text\"", true},
        {"{\"status\": \"odd\", \"fields\": [1, \"x\", {\"key\": \"surname\", \"value\": \"A\"}]}", false},
        {"{\"status\": {\"code\": \"Success\"}, \"mrz\": \"ONE\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        Record record;
        record.file = "f.png";
        record.compactResult = c.result;
        std::string row;
        ASSERT_NO_THROW(row = CsvRow(record));
        ASSERT_TRUE(row.ends_with("\r\n"));
        EXPECT_EQ(cells(row.substr(0, row.size() - 2)), width);
        EXPECT_EQ(row.find("is not JSON") != std::string::npos, c.notJson) << row;
    }
}

// -r holds one folder open at a time: a tree deeper than the descriptors the
// process may open is walked whole, no folder of it reported unreadable.
TEST(ToolParts, DeepTreeIsWalkedWithFewDescriptors) {
    char pattern[] = "/tmp/tool-parts-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    constexpr int kDepth = 48;
    std::filesystem::path folder = root;
    for (int level = 0; level < kDepth; ++level) {
        std::ofstream(folder / "page.png") << "x";
        folder /= "d";
        std::filesystem::create_directory(folder);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit few = saved;
    few.rlim_cur = 24;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const auto inputs = ListInputs({root.string()}, true);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    std::filesystem::remove_all(root);
    EXPECT_EQ(inputs.size(), static_cast<std::size_t>(kDepth));
    for (const auto& input : inputs) EXPECT_EQ(input.error, "") << input.file;
}

}  // namespace
}  // namespace tescaro::tool
