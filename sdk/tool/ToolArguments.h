#pragma once
// The command line of tescaro-recognize: what it asks for and its usage text.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tescaro::tool {

enum class OutputForm {
    Json,  // one JSON array of records, indented (one record a line with --compact)
    JsonLines,  // one record a line
    Csv  // a header, then one row a record
};

// What the inputs are.
enum class InputKind {
    Images,  // image files, recognised
    ZoneText  // text files holding a zone's lines, decoded and checked
};

struct ToolArguments {
    OutputForm form = OutputForm::Json;
    bool compact = false;  // with Json: each record on one line
    InputKind input = InputKind::Images;
    bool recursive = false;  // folders among the inputs are walked
    bool pages = false;  // one record a page of a file of several pages
    std::string zoneFolder;  // when set, each zone found is saved there as PNG
    int jobs = 0;  // 0: as many as the machine's cores and memory allow
    // As given, bytes. "-" stands for the names read from standard input (in
    // zone-text mode: for the text on standard input).
    std::vector<std::string> files;
    bool help = false;
    bool version = false;
};

// Throws std::invalid_argument, with a message for the user, for an unknown
// option or format, a missing or bad value, or options that cannot go together.
ToolArguments ParseArguments(int argc, const char* const* argv);

// The text of --help.
std::string_view UsageText();

// Replaces every "-" of `files` with the names read from `input`, one a line
// (empty lines skipped), in place. Reads `input` at most once, at the first "-".
void ExpandStandardInput(std::vector<std::string>& files, std::FILE* input);

}  // namespace tescaro::tool
