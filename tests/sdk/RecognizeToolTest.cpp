// tescaro-recognize, run as a user runs it: one JSON document per file with a
// blank line between them, failures on stderr with the service's words, and
// the exit status telling whether every file went through.

#include "tests/sdk/ServiceTesting.h"
#include "tests/sdk/TestImages.h"

#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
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

    Outcome Run(const std::string& arguments) {
        const auto out = folder_.Path() / "out.txt";
        const auto err = folder_.Path() / "err.txt";
        const std::string command = std::string("'") + TESCARO_RECOGNIZE_TOOL + "' " + arguments + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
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

    static std::string Quoted(const std::string& path) { return "'" + path + "'"; }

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
    } cases[] = {{"--help", 0, true}, {"", 2, false}, {"--colour", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto outcome = Run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        EXPECT_NE((c.usageOnStdout ? outcome.out : outcome.err).find("Usage: tescaro-recognize"), std::string::npos);
    }
}

}  // namespace
}  // namespace tescaro::testing
