#pragma once
// The command line of tescaro-recognize: what it asks for and its usage text.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tescaro::tool {

enum class OutputForm {
    Indented,  // one indented document a file, a blank line between them
    Compact,  // one line a document, a blank line between them
    JsonLines  // one line a file: {"file": ..., "result": ...} or {"file": ..., "error": ...}
};

struct ToolArguments {
    OutputForm form = OutputForm::Indented;
    int jobs = 0;  // 0: as many as the machine has cores
    std::vector<std::string> files;  // in the order given; "-" stands for the names read from standard input
    bool help = false;
    bool version = false;
};

// Throws std::invalid_argument, with a message for the user, for an unknown
// option, a missing or bad value of -j, or --compact together with --jsonl.
ToolArguments ParseArguments(int argc, const char* const* argv);

// The text of --help.
std::string_view UsageText();

// Replaces every "-" of `files` with the names read from `input`, one a line
// (empty lines skipped), in place. Reads `input` at most once, at the first "-".
void ExpandStandardInput(std::vector<std::string>& files, std::FILE* input);

}  // namespace tescaro::tool
