#include "sdk/tool/ToolArguments.h"

#include <charconv>
#include <stdexcept>

namespace tescaro::tool {

namespace {

constexpr std::string_view kUsage =
    "Usage: tescaro-recognize [OPTION]... FILE...\n"
    "Recognises the machine-readable zone of each image file (JPEG, PNG, TIFF, BMP,\n"
    "PNM, WebP, HEIF, PDF) with the Tescaro recognition service and prints the\n"
    "complete result as JSON,\n"
    "in the order the files were given, whatever order they finish in.\n"
    "\n"
    "  -j, --jobs N  recognise on N threads over one service (default: one a core)\n"
    "      --jsonl   one line a file: {\"file\":NAME,\"result\":{...}}, or\n"
    "                {\"file\":NAME,\"error\":TEXT} for a file that failed\n"
    "      --compact each document on one line, a blank line between them\n"
    "                (without either: indented documents, a blank line between them)\n"
    "      --help    show this text\n"
    "      --version show the version\n"
    "  -             read file names from standard input, one a line\n"
    "  --            the arguments after it are file names\n"
    "\n"
    "A progress line is shown on standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 when every file was recognised (whatever the status of its\n"
    "result), 1 when a file failed (its error is on standard error) or the output\n"
    "could not be written, 2 for a usage error or when the service cannot be started.\n";

int ParseJobs(std::string_view text) {
    int jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || jobs < 1 || jobs > 1024)
        throw std::invalid_argument("-j wants a number of threads from 1 to 1024, not '" + std::string(text) + "'");
    return jobs;
}

}  // namespace

std::string_view UsageText() { return kUsage; }

ToolArguments ParseArguments(int argc, const char* const* argv) {
    ToolArguments arguments;
    bool compact = false, jsonLines = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument == "-" || argument.size() < 2 || argument.front() != '-') {
            arguments.files.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--compact") {
            compact = true;
        } else if (argument == "--jsonl") {
            jsonLines = true;
        } else if (argument == "--help" || argument == "-h") {
            arguments.help = true;
        } else if (argument == "--version") {
            arguments.version = true;
        } else if (argument == "-j" || argument == "--jobs") {
            if (i + 1 == argc) throw std::invalid_argument(std::string(argument) + " wants a number of threads");
            arguments.jobs = ParseJobs(argv[++i]);
        } else if (argument.starts_with("--jobs=")) {
            arguments.jobs = ParseJobs(argument.substr(7));
        } else if (argument.starts_with("-j")) {
            arguments.jobs = ParseJobs(argument.substr(2));
        } else {
            throw std::invalid_argument("unknown option " + std::string(argument));
        }
    }
    if (compact && jsonLines) throw std::invalid_argument("--compact and --jsonl cannot go together");
    arguments.form = jsonLines ? OutputForm::JsonLines : compact ? OutputForm::Compact : OutputForm::Indented;
    return arguments;
}

void ExpandStandardInput(std::vector<std::string>& files, std::FILE* input) {
    std::vector<std::string> expanded;
    bool read = false;
    for (auto& file : files) {
        if (file != "-") {
            expanded.push_back(std::move(file));
            continue;
        }
        if (read) continue;
        read = true;
        std::string line;
        for (int c; (c = std::fgetc(input)) != EOF;) {
            if (c != '\n') {
                line.push_back(static_cast<char>(c));
            } else if (!line.empty()) {
                expanded.push_back(std::move(line));
                line.clear();
            }
        }
        if (!line.empty()) expanded.push_back(std::move(line));
    }
    files = std::move(expanded);
}

}  // namespace tescaro::tool
