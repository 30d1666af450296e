// tescaro-recognize, run as a user runs it: one JSON document per file with a
// blank line between them (or one line a file with --jsonl), in the order the
// files were given whatever the number of threads, failures on stderr with the
// service's words, and the exit status telling whether every file went through.

#include "tests/sdk/ServiceTesting.h"
#include "tests/sdk/TestImages.h"

#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tescaro::testing {
namespace {

struct Outcome {
    int exitStatus = -1;
    std::string out, err;
};

class RecognizeToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        blank_ = WritePageWithoutZone(folder_.Path() / "blank.png").string();
        other_ = WritePageWithoutZone(folder_.Path() / "other.png", 640, 480).string();
    }

    // Runs the tool with `arguments` (shell words) and `input` on its stdin.
    Outcome Run(const std::string& arguments, const std::string& input = {}) {
        const auto in = folder_.Path() / "in.txt";
        const auto out = folder_.Path() / "out.txt";
        const auto err = folder_.Path() / "err.txt";
        std::ofstream(in, std::ios::binary) << input;
        const std::string command = std::string("'") + TESCARO_RECOGNIZE_TOOL + "' " + arguments + " <'" + in.string() +
                                    "' >'" + out.string() + "' 2>'" + err.string() + "'";
        Outcome outcome;
        const int status = std::system(command.c_str());
        outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadBytes(out);
        outcome.err = ReadBytes(err);
        return outcome;
    }

    // The documents of the output, split at the blank lines between them.
    static std::vector<nlohmann::json> Documents(const std::string& out) {
        std::vector<nlohmann::json> documents;
        std::size_t start = 0;
        while (start < out.size()) {
            const auto end = out.find("\n\n", start);
            documents.push_back(nlohmann::json::parse(out.substr(start, end - start)));
            if (end == std::string::npos) break;
            start = end + 2;
        }
        return documents;
    }

    // The lines of --jsonl output, each parsed.
    static std::vector<nlohmann::json> JsonLines(const std::string& out) {
        std::vector<nlohmann::json> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    static std::string Quoted(const std::string& path) { return "'" + path + "'"; }

    // Pages of distinct widths, so each result shows which file it came from,
    // with a missing file every fourth place; the expected width, or 0 for a
    // missing file.
    std::vector<std::pair<std::string, int>> MixedBatch(int count) {
        std::vector<std::pair<std::string, int>> batch;
        for (int i = 0; i < count; ++i) {
            const auto path = folder_.Path() / ("page" + std::to_string(i) + ".png");
            if (i % 4 == 1) {
                batch.emplace_back(path.string(), 0);
            } else {
                const int width = 320 + 8 * i;
                WritePageWithoutZone(path, width, 240);
                batch.emplace_back(path.string(), width);
            }
        }
        return batch;
    }

    static std::string Words(const std::vector<std::pair<std::string, int>>& batch) {
        std::string words;
        for (const auto& [file, width] : batch) words.append(" ").append(Quoted(file));
        return words;
    }

    TemporaryFolder folder_;
    std::string blank_, other_;
};

TEST_F(RecognizeToolTest, PrintsOneDocumentPerFile) {
    const auto outcome = Run(Quoted(blank_) + " " + Quoted(other_));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    const auto documents = Documents(outcome.out);
    ASSERT_EQ(documents.size(), 2u) << outcome.out;
    EXPECT_EQ(documents[0]["image"]["width"], 800);
    EXPECT_EQ(documents[1]["image"]["width"], 640);
    EXPECT_EQ(documents[0]["status"]["name"], "ZoneNotFound");
    EXPECT_TRUE(documents[0].contains("mrz"));
}

TEST_F(RecognizeToolTest, CompactPutsEachDocumentOnOneLine) {
    const auto outcome = Run("--compact " + Quoted(blank_) + " " + Quoted(other_));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    std::istringstream lines(outcome.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 3u) << outcome.out;
    EXPECT_TRUE(all[1].empty());
    EXPECT_EQ(nlohmann::json::parse(all[0])["image"]["width"], 800);
    EXPECT_EQ(nlohmann::json::parse(all[2])["image"]["width"], 640);
}

TEST_F(RecognizeToolTest, FailedFileIsNamedAndTheOthersGoOn) {
    const std::string missing = (folder_.Path() / "missing.jpg").string();
    const auto outcome = Run(Quoted(missing) + " " + Quoted(blank_));
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.err.find(missing), std::string::npos) << outcome.err;
    EXPECT_TRUE(IsRussian(outcome.err)) << outcome.err;
    const auto documents = Documents(outcome.out);
    ASSERT_EQ(documents.size(), 1u) << outcome.out;
    EXPECT_EQ(documents[0]["image"]["width"], 800);
}

TEST_F(RecognizeToolTest, UsageErrorsAndHelp) {
    const struct {
        const char* arguments;
        int exitStatus;
        bool usageOnStdout;
    } cases[] = {{"--help", 0, true},
                 {"", 2, false},
                 {"--colour x", 2, false},
                 {"-j 0 x", 2, false},
                 {"-j x", 2, false},
                 {"-j", 2, false},
                 {"-j4x x", 2, false},
                 {"--jobs=-1 x", 2, false},
                 {"--compact --jsonl x", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto outcome = Run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        EXPECT_NE((c.usageOnStdout ? outcome.out : outcome.err).find("Usage: tescaro-recognize"), std::string::npos);
        if (!c.usageOnStdout) {
            EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        }
    }
}

TEST_F(RecognizeToolTest, VersionIsTheProjects) {
    const auto outcome = Run("--version");
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, "tescaro-recognize " TESCARO_VERSION "\n");
}

// Whatever the number of threads, one line a file in the order given, the
// failures as error lines where their files stood, and the same results.
TEST_F(RecognizeToolTest, JsonLinesKeepTheInputOrderOnAnyNumberOfThreads) {
    const auto batch = MixedBatch(13);
    std::vector<nlohmann::json> first;
    for (const char* jobs : {"-j 1", "-j 4", "--jobs=16", "-j3"}) {
        SCOPED_TRACE(jobs);
        const auto outcome = Run(std::string("--jsonl ") + jobs + Words(batch));
        EXPECT_EQ(outcome.exitStatus, 1);
        auto lines = JsonLines(outcome.out);
        ASSERT_EQ(lines.size(), batch.size()) << outcome.out;
        std::size_t errorsOnStderr = 0;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const auto& [file, width] = batch[i];
            EXPECT_EQ(lines[i]["file"], file);
            if (width == 0) {
                EXPECT_TRUE(IsRussian(lines[i]["error"].get<std::string>())) << lines[i];
                EXPECT_FALSE(lines[i].contains("result"));
                if (outcome.err.find(file + ": ") != std::string::npos) ++errorsOnStderr;
            } else {
                EXPECT_EQ(lines[i]["result"]["image"]["width"], width) << lines[i];
                // The time varies from run to run; the memory figure is the page's own, whatever runs beside it.
                EXPECT_GT(lines[i]["result"]["diagnostics"]["allocated_bytes"], 0) << lines[i];
                lines[i]["result"]["diagnostics"].erase("elapsed_ms");
            }
        }
        EXPECT_EQ(errorsOnStderr, 3u) << outcome.err;
        if (first.empty()) first = lines;
        EXPECT_EQ(lines, first);
    }
}

// Many more files than the threads may run ahead of the output: while one
// thread recognises a page the other runs through missing files until it must
// wait for room; all threads end, and every line stands where its file did.
TEST_F(RecognizeToolTest, BatchLongerThanTheThreadsMayRunAheadKeepsItsOrder) {
    const std::string missing = (folder_.Path() / "missing.png").string();
    const auto isPage = [](std::size_t i) { return i % 60 == 0; };
    std::string names;
    for (std::size_t i = 0; i < 400; ++i) names += (isPage(i) ? other_ : missing) + "\n";
    const auto outcome = Run("--jsonl -j 2 -", names);
    EXPECT_EQ(outcome.exitStatus, 1);
    const auto lines = JsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 400u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["file"], isPage(i) ? other_ : missing) << i;
        EXPECT_EQ(lines[i].contains("result"), isPage(i)) << i;
    }
}

TEST_F(RecognizeToolTest, NamesFromStandardInputTakeThePlaceOfTheDash) {
    const auto outcome = Run("--jsonl -j 2 " + Quoted(blank_) + " - " + Quoted(blank_),
                             other_ + "\n\n" + blank_ + "\n" + other_);  // an empty line, no final line break
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    const auto lines = JsonLines(outcome.out);
    std::vector<std::string> files;
    for (const auto& line : lines) files.push_back(line["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{blank_, other_, blank_, other_, blank_}));
}

TEST_F(RecognizeToolTest, EmptyStandardInputIsAnEmptyBatch) {
    const auto outcome = Run("-", "");
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
}

// A file name is data: quotes, backslashes, control characters and bytes that
// are not UTF-8 must leave each line one valid JSON object. (The service takes
// names as UTF-16, so a name that is not UTF-8 cannot be opened: it fails.)
TEST_F(RecognizeToolTest, JsonLinesStayValidWhateverTheFileNameHolds) {
    const std::string odd = (folder_.Path() / "a \"quoted\"\\ name\x01.png").string();
    WritePageWithoutZone(odd);
    const std::string notUtf8 = (folder_.Path() / "page\xff.png").string();
    const auto outcome = Run("--jsonl -", odd + "\n" + notUtf8 + "\n");
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
    const auto lines = JsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 2u) << outcome.out;
    EXPECT_EQ(lines[0]["file"], odd);
    EXPECT_EQ(lines[0]["result"]["image"]["width"], 800);
    EXPECT_EQ(lines[1]["file"], (folder_.Path() / "page\xEF\xBF\xBD.png").string());  // U+FFFD for the byte
    EXPECT_TRUE(lines[1].contains("error")) << lines[1];
}

// The progress line goes to a terminal only: a log or a pipe gets nothing but
// the errors. script(1) gives the tool a terminal for its standard error.
TEST_F(RecognizeToolTest, ProgressIsShownOnATerminalOnly) {
    const auto quiet = Run("-j 2 " + Quoted(blank_) + " " + Quoted(other_));
    ASSERT_EQ(quiet.exitStatus, 0);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;

    const std::string tool =
        std::string("'") + TESCARO_RECOGNIZE_TOOL + "' -j 2 " + Quoted(blank_) + " " + Quoted(other_);
    const auto onTerminal = Run("--version >/dev/null; script -qec " + Quoted(tool + " >/dev/null") + " /dev/null");
    EXPECT_EQ(onTerminal.exitStatus, 0) << onTerminal.err;
    EXPECT_NE(onTerminal.out.find("tescaro-recognize: 2/2"), std::string::npos) << onTerminal.out;
}

}  // namespace
}  // namespace tescaro::testing
