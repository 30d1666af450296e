#include "sdk/tool/ToolArguments.h"

#include <charconv>
#include <stdexcept>

namespace tescaro::tool {

namespace {

constexpr std::string_view kUsage =
    "Usage: tescaro-recognize [OPTION]... FILE...\n"
    "Recognises the machine-readable zone of each image file (JPEG, PNG, TIFF, BMP,\n"
    "PNM, WebP, HEIF, PDF) with the Tescaro recognition service and prints one\n"
    "record a file, in the order the files were given, whatever order they finish\n"
    "in. Every record names its file; a file that cannot be read is a record too.\n"
    "\n"
    "  -f, --format FORMAT  json (default): one JSON array of records;\n"
    "                       jsonl: one record a line; csv: a header, then one row\n"
    "                       a record, with machine values (ISO dates, ICAO codes)\n"
    "      --jsonl          the same as --format jsonl\n"
    "      --compact        with json: each record on one line\n"
    "  -r, --recursive      read the image files in folders and their subfolders\n"
    "      --pages          one record a page for files of several pages (TIFF, PDF)\n"
    "      --save-zone DIR  save the part of the page that holds the zone, as PNG,\n"
    "                       in DIR (made if missing); the record names the file\n"
    "      --mrz-text       the files hold a zone's lines as text (from another\n"
    "                       reader): decode and check them; - reads standard input\n"
    "  -j, --jobs N         N threads over one service (default: one a core, fewer\n"
    "                       when memory is short)\n"
    "      --help           show this text\n"
    "      --version        show the version\n"
    "  -                    read file names from standard input, one a line\n"
    "  --                   the arguments after it are file names\n"
    "\n"
    "A record: {\"file\":NAME,\"result\":{...}}, or {\"file\":NAME,\"error\":TEXT,\n"
    "\"error_code\":CODE}; with --pages also \"page\" and \"pages\". The result holds\n"
    "the service's JSON with machine values beside the display ones. A name that\n"
    "is not UTF-8 shows U+FFFD in \"file\" and its bytes in \"file_bytes\" (base64).\n"
    "The schema is /usr/share/doc/tescaro/result.schema.json. A progress line is\n"
    "shown on standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 when every file was read and held a zone; 1 when a file could\n"
    "not be read (its record says why) or the output could not be written; 3 when\n"
    "every file was read but a page held no zone; 2 for a usage error or when the\n"
    "service cannot be started; 130 or 143 when stopped by SIGINT or SIGTERM (the\n"
    "records written until then are whole).\n";

int ParseJobs(std::string_view text) {
    int jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || jobs < 1 || jobs > 1024)
        throw std::invalid_argument("-j wants a number of threads from 1 to 1024, not '" + std::string(text) + "'");
    return jobs;
}

OutputForm ParseFormat(std::string_view text) {
    if (text == "json") return OutputForm::Json;
    if (text == "jsonl") return OutputForm::JsonLines;
    if (text == "csv") return OutputForm::Csv;
    throw std::invalid_argument("--format wants json, jsonl or csv, not '" + std::string(text) + "'");
}

}  // namespace

std::string_view UsageText() { return kUsage; }

ToolArguments ParseArguments(int argc, const char* const* argv) {
    ToolArguments arguments;
    bool jsonLines = false, formatGiven = false, optionsEnded = false;
    // The value of an option given as "--name VALUE" or "--name=VALUE".
    const auto value = [&](int& i, std::string_view argument, std::string_view name) -> std::string_view {
        if (argument.size() > name.size()) return argument.substr(name.size() + 1);
        if (i + 1 == argc) throw std::invalid_argument(std::string(name) + " wants a value");
        return argv[++i];
    };
    const auto is = [](std::string_view argument, std::string_view name) {
        return argument == name ||
               (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=');
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument == "-" || argument.size() < 2 || argument.front() != '-') {
            arguments.files.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--compact") {
            arguments.compact = true;
        } else if (argument == "--jsonl") {
            jsonLines = true;
        } else if (is(argument, "--format")) {
            arguments.form = ParseFormat(value(i, argument, "--format"));
            formatGiven = true;
        } else if (argument == "-f") {
            if (i + 1 == argc) throw std::invalid_argument("-f wants a value");
            arguments.form = ParseFormat(argv[++i]);
            formatGiven = true;
        } else if (argument == "-r" || argument == "--recursive") {
            arguments.recursive = true;
        } else if (argument == "--pages") {
            arguments.pages = true;
        } else if (argument == "--mrz-text") {
            arguments.input = InputKind::ZoneText;
        } else if (is(argument, "--save-zone")) {
            arguments.zoneFolder = value(i, argument, "--save-zone");
            if (arguments.zoneFolder.empty()) throw std::invalid_argument("--save-zone wants a folder");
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
    if (jsonLines) {
        if (formatGiven && arguments.form != OutputForm::JsonLines)
            throw std::invalid_argument("--jsonl and --format " +
                                        std::string(arguments.form == OutputForm::Csv ? "csv" : "json") +
                                        " cannot go together");
        arguments.form = OutputForm::JsonLines;
    }
    if (arguments.compact && arguments.form != OutputForm::Json)
        throw std::invalid_argument(std::string("--compact and ") + (jsonLines ? "--jsonl" : "--format") +
                                    " cannot go together");
    if (arguments.input == InputKind::ZoneText && (arguments.pages || !arguments.zoneFolder.empty()))
        throw std::invalid_argument("--mrz-text reads no image: --pages and --save-zone cannot go with it");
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
