// tescaro-recognize, run as a user runs it: one record a file, naming it, in
// every output form (a JSON array, JSON lines, CSV), in the order the files
// were given whatever the number of threads, failures as records and on
// stderr with the service's words, and the exit status telling whether every
// file was read and held a zone.

#include "tests/sdk/ServiceTesting.h"
#include "tests/sdk/TestImages.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tescaro::testing {
namespace {

// RFC 4648 base64 back to bytes.
std::string FromBase64(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<unsigned>(digits.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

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

    // The records of the default output: one JSON array.
    static std::vector<nlohmann::json> Documents(const std::string& out) {
        const auto array = nlohmann::json::parse(out);
        EXPECT_TRUE(array.is_array()) << out;
        return std::vector<nlohmann::json>(array.begin(), array.end());
    }

    // The lines of --jsonl output, each parsed.
    static std::vector<nlohmann::json> JsonLines(const std::string& out) {
        std::vector<nlohmann::json> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    static std::string Quoted(const std::string& path) { return "'" + path + "'"; }

    // The rows of CSV output (RFC 4180: quoted cells, doubled quotes, CRLF).
    static std::vector<std::vector<std::string>> CsvRows(const std::string& out) {
        std::vector<std::vector<std::string>> rows(1);
        std::string cell;
        bool quoted = false;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const char c = out[i];
            if (quoted) {
                if (c == '"' && i + 1 < out.size() && out[i + 1] == '"')
                    cell += out[++i];
                else if (c == '"')
                    quoted = false;
                else
                    cell += c;
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                rows.back().push_back(std::move(cell));
                cell.clear();
            } else if (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
                rows.back().push_back(std::move(cell));
                cell.clear();
                rows.emplace_back();
                ++i;
            } else {
                cell += c;
            }
        }
        if (rows.back().empty()) rows.pop_back();
        for (const auto& row : rows) EXPECT_EQ(row.size(), rows.front().size()) << out;
        return rows;
    }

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

TEST_F(RecognizeToolTest, PrintsOneRecordPerFileInAJsonArray) {
    const auto outcome = Run(Quoted(blank_) + " " + Quoted(other_));
    ASSERT_EQ(outcome.exitStatus, 3) << outcome.err;  // read, but no zone
    const auto documents = Documents(outcome.out);
    ASSERT_EQ(documents.size(), 2u) << outcome.out;
    EXPECT_EQ(documents[0]["file"], blank_);
    EXPECT_EQ(documents[1]["file"], other_);
    EXPECT_EQ(documents[0]["result"]["image"]["width"], 800);
    EXPECT_EQ(documents[1]["result"]["image"]["width"], 640);
    EXPECT_EQ(documents[0]["result"]["status"]["name"], "ZoneNotFound");
    EXPECT_EQ(documents[0]["result"]["status"]["code"], "ZoneNotFound");
    EXPECT_TRUE(documents[0]["result"].contains("mrz"));
}

TEST_F(RecognizeToolTest, CompactPutsEachRecordOnOneLine) {
    const auto outcome = Run("--compact " + Quoted(blank_) + " " + Quoted(other_));
    ASSERT_EQ(outcome.exitStatus, 3) << outcome.err;
    std::istringstream lines(outcome.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 4u) << outcome.out;
    EXPECT_EQ(all.front(), "[");
    EXPECT_EQ(all.back(), "]");
    EXPECT_EQ(nlohmann::json::parse(all[1].substr(0, all[1].size() - 1))["result"]["image"]["width"], 800);
    EXPECT_EQ(nlohmann::json::parse(all[2])["result"]["image"]["width"], 640);
    EXPECT_EQ(Documents(outcome.out).size(), 2u);
}

// In every form a failure is a record where its file stood, with the
// service's words and a stable code, and is named on stderr too.
TEST_F(RecognizeToolTest, FailedFileIsARecordInEveryForm) {
    const std::string missing = (folder_.Path() / "missing.jpg").string();
    for (const char* form : {"", "--compact", "--format jsonl", "--format csv"}) {
        SCOPED_TRACE(form);
        const auto outcome = Run(std::string(form) + " " + Quoted(missing) + " " + Quoted(blank_));
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_NE(outcome.err.find(missing), std::string::npos) << outcome.err;
        EXPECT_TRUE(IsRussian(outcome.err)) << outcome.err;
        if (std::string(form) == "--format csv") {
            const auto rows = CsvRows(outcome.out);
            ASSERT_EQ(rows.size(), 3u) << outcome.out;
            EXPECT_EQ(rows[1][0], missing);
            EXPECT_EQ(rows[1][3], "FileNotFound");
            EXPECT_EQ(rows[2][0], blank_);
            EXPECT_EQ(rows[2][2], "ZoneNotFound");
            continue;
        }
        const auto records = std::string(form) == "--format jsonl" ? JsonLines(outcome.out) : Documents(outcome.out);
        ASSERT_EQ(records.size(), 2u) << outcome.out;
        EXPECT_EQ(records[0]["file"], missing);
        EXPECT_EQ(records[0]["error_code"], "FileNotFound");
        EXPECT_TRUE(IsRussian(records[0]["error"].get<std::string>()));
        EXPECT_EQ(records[1]["result"]["image"]["width"], 800);
    }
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
                 {"--compact --jsonl x", 2, false},
                 {"--format xml x", 2, false},
                 {"--format", 2, false},
                 {"--format csv --compact x", 2, false},
                 {"--jsonl --format=csv x", 2, false},
                 {"--mrz-text --pages x", 2, false},
                 {"--save-zone= x", 2, false}};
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
                EXPECT_EQ(lines[i]["error_code"], "FileNotFound") << lines[i];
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
    ASSERT_EQ(outcome.exitStatus, 3) << outcome.err;
    const auto lines = JsonLines(outcome.out);
    std::vector<std::string> files;
    for (const auto& line : lines) files.push_back(line["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{blank_, other_, blank_, other_, blank_}));
}

TEST_F(RecognizeToolTest, EmptyStandardInputIsAnEmptyBatch) {
    const auto outcome = Run("-", "");
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "[]\n") << "an empty array, still valid JSON";
    EXPECT_TRUE(Run("--format jsonl -", "").out.empty());
}

// A file name is data: quotes, backslashes, control characters and bytes that
// are not UTF-8 must leave each line one valid JSON object. A name is opened as
// the bytes given: a Windows-1251 Cyrillic name, which is not UTF-8, opens, and
// its record carries the bytes losslessly (base64) beside the shown form.
TEST_F(RecognizeToolTest, JsonLinesStayValidWhateverTheFileNameHolds) {
    const std::string odd = (folder_.Path() / "a \"quoted\"\\ name\x01.png").string();
    WritePageWithoutZone(odd);
    const std::string notUtf8 = (folder_.Path() / "\xEF\xE0\xF1\xEF\xEE\xF0\xF2.png").string();  // "паспорт" in 1251
    WritePageWithoutZone(notUtf8, 700, 500);
    const std::string missingNotUtf8 = (folder_.Path() / "gone\xff.png").string();
    const auto outcome = Run("--jsonl -", odd + "\n" + notUtf8 + "\n" + missingNotUtf8 + "\n");
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
    const auto lines = JsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    EXPECT_EQ(lines[0]["file"], odd);
    EXPECT_FALSE(lines[0].contains("file_bytes"));
    EXPECT_EQ(lines[0]["result"]["image"]["width"], 800);
    EXPECT_EQ(
        lines[1]["file"],
        (folder_.Path() / "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.png")
            .string());
    EXPECT_EQ(lines[1]["result"]["image"]["width"], 700) << lines[1];
    EXPECT_EQ(FromBase64(lines[1]["file_bytes"]), notUtf8);
    EXPECT_EQ(lines[2]["error_code"], "FileNotFound") << lines[2];
    EXPECT_EQ(FromBase64(lines[2]["file_bytes"]), missingNotUtf8);
    // On stderr the name is shown escaped, never as raw bytes.
    EXPECT_NE(outcome.err.find("gone\\xFF.png"), std::string::npos) << outcome.err;
}

// What a terminal would act on never reaches it raw: escape sequences in a
// missing file's name are shown as \xHH on stderr and in CSV, and JSON escapes them.
TEST_F(RecognizeToolTest, EscapeSequencesInNamesNeverReachTheTerminal) {
    const std::string name = "/nowhere/\x1B]0;owned\x07\x1B[2J.png";
    for (const char* form : {"--format json", "--format jsonl", "--format csv"}) {
        SCOPED_TRACE(form);
        const auto outcome = Run(std::string(form) + " " + Quoted(name));
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.out.find('\x1B'), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.err.find('\x1B'), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("\\x1B]0;owned\\x07\\x1B[2J"), std::string::npos) << outcome.err;
    }
}

// The progress line goes to a terminal only: a log or a pipe gets nothing but
// the errors. script(1) gives the tool a terminal for its standard error.
TEST_F(RecognizeToolTest, ProgressIsShownOnATerminalOnly) {
    const auto quiet = Run("-j 2 " + Quoted(blank_) + " " + Quoted(other_));
    ASSERT_EQ(quiet.exitStatus, 3);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;

    const std::string tool =
        std::string("'") + TESCARO_RECOGNIZE_TOOL + "' -j 2 " + Quoted(blank_) + " " + Quoted(other_);
    const auto onTerminal = Run("--version >/dev/null; script -qec " + Quoted(tool + " >/dev/null") + " /dev/null");
    EXPECT_EQ(onTerminal.exitStatus, 3) << onTerminal.err;  // the pages hold no zone
    EXPECT_NE(onTerminal.out.find("tescaro-recognize: 2/2"), std::string::npos) << onTerminal.out;
}

// The exit status tells the cases apart: every file read and holding a zone,
// some file read without a zone, some file not read (whatever else).
TEST_F(RecognizeToolTest, ExitStatusTellsUnreadableFromWithoutZone) {
    const std::string specimen = Quoted(TESCARO_SAMPLE_IMAGE);
    const std::string missing = Quoted((folder_.Path() / "missing.png").string());
    const struct {
        std::string arguments;
        int exitStatus;
    } cases[] = {{specimen, 0},
                 {specimen + " " + Quoted(blank_), 3},
                 {specimen + " " + missing, 1},
                 {Quoted(blank_) + " " + missing, 1},
                 {"--format csv " + specimen + " " + Quoted(blank_), 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Run(c.arguments).exitStatus, c.exitStatus);
    }
}

// CSV carries the machine values: ISO 8601 dates and the ICAO sex code.
TEST_F(RecognizeToolTest, CsvHasOneRowARecordWithMachineValues) {
    const auto outcome = Run("--format csv " + Quoted(TESCARO_SAMPLE_IMAGE));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    const auto rows = CsvRows(outcome.out);
    ASSERT_EQ(rows.size(), 2u) << outcome.out;
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < rows[0].size(); ++i) row[rows[0][i]] = rows[1][i];
    EXPECT_EQ(row["file"], TESCARO_SAMPLE_IMAGE);
    EXPECT_EQ(row["status"], "Success");
    EXPECT_EQ(row["birth_date"], "1967-05-08");
    EXPECT_EQ(row["sex"], "F");
    EXPECT_EQ(row["surname"], "ОБЪЕДКОВА");
    EXPECT_NE(row["mrz"].find("PNRUSOBXEDKOVA"), std::string::npos);
}

// -r reads the files under a folder in name order, subfolders included; links
// to folders are not followed, FIFOs are left out; without -r a folder is a
// failed record.
TEST_F(RecognizeToolTest, RecursiveReadsFoldersInNameOrder) {
    const auto tree = folder_.Path() / "tree";
    std::filesystem::create_directories(tree / "b" / "inner");
    WritePageWithoutZone(tree / "c.png", 330, 240);
    WritePageWithoutZone(tree / "a.png", 310, 240);
    WritePageWithoutZone(tree / "b" / "inner" / "d.png", 320, 240);
    std::filesystem::create_directory_symlink(tree / "b", tree / "link-to-b");
    ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
    const auto outcome = Run("-r --format jsonl " + Quoted(tree.string()));
    EXPECT_EQ(outcome.exitStatus, 3) << outcome.err;
    std::vector<std::string> files;
    for (const auto& line : JsonLines(outcome.out)) files.push_back(line["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{(tree / "a.png").string(), (tree / "b/inner/d.png").string(),
                                               (tree / "c.png").string()}));
    const auto flat = Run("--format jsonl " + Quoted(tree.string()));
    EXPECT_EQ(flat.exitStatus, 1);
    EXPECT_EQ(JsonLines(flat.out).at(0)["error_code"], "FileUnreadable") << flat.out;
}

// --pages gives a record a page with its number; --save-zone writes the zone's
// picture under a name of its own for each record that found one.
TEST_F(RecognizeToolTest, PagesAndSavedZones) {
    const auto pages = Run("--pages --format jsonl " + Quoted(TESCARO_TWO_PAGE_PDF) + " " + Quoted(blank_));
    EXPECT_EQ(pages.exitStatus, 3) << pages.err;
    const auto lines = JsonLines(pages.out);
    ASSERT_EQ(lines.size(), 3u) << pages.out;
    EXPECT_EQ(lines[0]["page"], 1);
    EXPECT_EQ(lines[1]["page"], 2);
    EXPECT_EQ(lines[1]["pages"], 2);
    EXPECT_FALSE(lines[2].contains("page")) << "a single page stays one record without a number";

    const auto zones = folder_.Path() / "zones";
    const auto saved = Run("--format jsonl --save-zone " + Quoted(zones.string()) + " " + Quoted(TESCARO_SAMPLE_IMAGE) +
                           " " + Quoted(TESCARO_SAMPLE_IMAGE) + " " + Quoted(blank_));
    EXPECT_EQ(saved.exitStatus, 3) << saved.err;
    const auto records = JsonLines(saved.out);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["zone_image"], (zones / "RussianPassport.zone.png").string());
    EXPECT_EQ(records[1]["zone_image"], (zones / "RussianPassport-2.zone.png").string());
    EXPECT_FALSE(records[2].contains("zone_image"));
    EXPECT_EQ(ReadBytes(zones / "RussianPassport.zone.png").substr(1, 3), "PNG");
}

// A zone picture appears under its name only whole, never through what holds
// the name already (a file, a link to anywhere): the next name is taken, and
// nothing else is left in the folder.
TEST_F(RecognizeToolTest, SavedZonesNeverReplaceOrFollowWhatIsThere) {
    const auto zones = folder_.Path() / "zones";
    std::filesystem::create_directory(zones);
    const auto target = folder_.Path() / "outside.png";
    std::filesystem::create_symlink(target, zones / "RussianPassport.zone.png");
    for (const char* expected : {"RussianPassport-1.zone.png", "RussianPassport-1-2.zone.png"}) {
        const auto saved =
            Run("--format jsonl --save-zone " + Quoted(zones.string()) + " " + Quoted(TESCARO_SAMPLE_IMAGE));
        EXPECT_EQ(saved.exitStatus, 0) << saved.err;
        const auto records = JsonLines(saved.out);
        ASSERT_EQ(records.size(), 1u) << saved.out;
        EXPECT_EQ(records[0]["zone_image"], (zones / expected).string());
    }
    EXPECT_FALSE(std::filesystem::exists(target)) << "written through the link";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(zones)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"RussianPassport-1-2.zone.png", "RussianPassport-1.zone.png",
                                               "RussianPassport.zone.png"}));
    for (const char* name : {"RussianPassport-1.zone.png", "RussianPassport-1-2.zone.png"}) {
        const std::string png = ReadBytes(zones / name);
        ASSERT_GT(png.size(), 12u) << name;
        EXPECT_EQ(png.substr(1, 3), "PNG") << name;
        EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << name << " is not whole";
    }
}

// Zone lines from another reader are decoded and checked, from files or from
// standard input; a check digit that fails shows in the status and warnings.
TEST_F(RecognizeToolTest, ZoneTextIsDecodedAndChecked) {
    const std::string good =
        "PNRUSOBXEDKOVA<<EKATERINA<ALEKSEEVNA<<<<<<<<\n9814105576RUS6705086F<<<<<<<2120508981023<52\n";
    std::string bad = good;
    bad[bad.size() - 2] = '3';  // the composite check digit
    const auto file = folder_.Path() / "zone.txt";
    std::ofstream(file) << bad;
    const auto outcome = Run("--mrz-text --format jsonl " + Quoted(file.string()) + " -", good);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const auto lines = JsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 2u) << outcome.out;
    EXPECT_NE(lines[0]["result"]["status"]["code"], "Success");
    EXPECT_EQ(lines[0]["result"]["warnings"][0]["code"], "CheckDigitMismatch") << lines[0];
    EXPECT_EQ(lines[1]["file"], "-");
    EXPECT_EQ(lines[1]["result"]["status"]["code"], "Success");
    EXPECT_EQ(lines[1]["result"]["fields"][7]["machine_value"], "1967-05-08");
}

// SIGTERM and SIGINT stop the batch: every record written is whole (the JSON
// array closed, each line one object) and the status is 128 + the signal.
TEST_F(RecognizeToolTest, StopsCleanlyOnSignals) {
    std::string names;
    for (int i = 0; i < 400; ++i) names += std::string(TESCARO_SAMPLE_IMAGE) + "\n";
    std::ofstream(folder_.Path() / "names.txt") << names;
    for (const auto& [form, signal] : std::vector<std::pair<std::string, int>>{
             {"--format json", SIGTERM}, {"--format jsonl", SIGINT}, {"--format csv", SIGTERM}}) {
        SCOPED_TRACE(form);
        // A fresh file for each form: the wait below must not take the last
        // form's records for this run's first block.
        const auto out = folder_.Path() / ("out-" + std::to_string(signal) + "-" + form.substr(9) + ".txt");
        // Started with SIGINT restored: a background job of a shell ignores it.
        // The signal comes once the first block of records is out (or after 20 s).
        const std::string command = "trap - INT; '" + std::string(TESCARO_RECOGNIZE_TOOL) + "' -j 2 " + form + " - <'" +
                                    (folder_.Path() / "names.txt").string() + "' >'" + out.string() +
                                    "' 2>/dev/null & for i in $(seq 400); do [ -s '" + out.string() +
                                    "' ] && break; sleep 0.05; done; kill -" + std::to_string(signal) +
                                    " $!; wait $!; exit $?";
        const int status = std::system(("bash -c " + Quoted(command)).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        const std::string written = ReadBytes(out);
        ASSERT_FALSE(written.empty());
        if (form == "--format json") {
            EXPECT_LT(Documents(written).size(), 400u);
        } else if (form == "--format jsonl") {
            EXPECT_EQ(written.back(), '\n');
            EXPECT_LT(JsonLines(written).size(), 400u);
        } else {
            EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
            EXPECT_LT(CsvRows(written).size(), 401u);
        }
    }
}

// The tool started with `arguments`, standard input and output on the given
// descriptors, stderr discarded, SIGINT and SIGTERM at their defaults.
pid_t StartTool(const std::vector<std::string>& arguments, int in, int out) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> words{TESCARO_RECOGNIZE_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, TESCARO_RECOGNIZE_TOOL, &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

// The wait status of `pid` once it ends, or -1 if it has not within
// `patience` (then it is killed).
int StatusWithin(pid_t pid, std::chrono::milliseconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// Before the batch runs (here: names still being read from standard input) a
// signal ends the tool at once with 128 + the signal.
TEST_F(RecognizeToolTest, SignalBeforeTheBatchEndsTheToolAtOnce) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        int names[2];
        ASSERT_EQ(::pipe2(names, O_CLOEXEC), 0);  // kept open, never written: no end of the names
        const pid_t tool = StartTool({"-"}, names[0], STDERR_FILENO);
        ASSERT_GT(tool, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(tool, signal);
        const int status = StatusWithin(tool, std::chrono::seconds(5));
        ::close(names[0]);
        ::close(names[1]);
        ASSERT_NE(status, -1) << "the signal was ignored";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    }
}

// A second signal leaves even while standard output is stalled (a reader
// that stopped reading), about a second later, with the first's status.
TEST_F(RecognizeToolTest, SecondSignalLeavesThoughStandardOutputIsStalled) {
    std::string names;
    for (int i = 0; i < 200; ++i) names += std::string(TESCARO_SAMPLE_IMAGE) + "\n";
    const auto list = folder_.Path() / "names.txt";
    std::ofstream(list) << names;
    const int in = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    const pid_t tool = StartTool({"-j", "2", "--format", "jsonl", "-"}, in, out[1]);
    ::close(in);
    ASSERT_GT(tool, 0);
    // Until the pipe is full: the tool's write waits for a reader that never comes.
    int pending = 0;
    for (int i = 0; i < 500 && pending < 4096; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::ioctl(out[0], FIONREAD, &pending);
    }
    EXPECT_GE(pending, 4096);
    ::kill(tool, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(tool, SIGINT);
    const int status = StatusWithin(tool, std::chrono::seconds(5));
    ::close(out[0]);
    ::close(out[1]);
    ASSERT_NE(status, -1) << "still waiting on the stalled write";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
}  // namespace tescaro::testing
