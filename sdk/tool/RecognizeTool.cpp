// tescaro-recognize [--compact] FILE...
//
// Prints the JSON of each image file, one document per file with a blank line
// between them. A file that fails is named on stderr with the service's
// description and the others go on; the exit status is then 1. Usage errors
// and a service that cannot be started give 2.

#include "platform/com/Activation.h"
#include "platform/com/Exceptions.h"
#include "sdk/tool/ServiceSession.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "Usage: tescaro-recognize [--compact] FILE...\n"
    "Recognises the machine-readable zone of each image file (JPEG, PNG, TIFF, BMP, PNM)\n"
    "with the Tescaro recognition service and prints the complete result as JSON,\n"
    "one document per file, separated by a blank line.\n"
    "\n"
    "  --compact  print each document on one line instead of indented\n"
    "  --help     show this text\n"
    "  --         the arguments after it are file names\n"
    "\n"
    "Exit status: 0 when every file was recognised (whatever its status), 1 when a\n"
    "file failed (its error is on stderr), 2 for a usage error or when the service\n"
    "cannot be started.\n";

struct Arguments {
    tescaro::tool::JsonChoice json;
    std::vector<std::string> files;
    bool help = false;
};

// Throws std::invalid_argument for an unknown option.
Arguments Parse(int argc, char** argv) {
    Arguments arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--compact") {
            arguments.json.compact = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            arguments.help = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            throw std::invalid_argument("unknown option " + std::string(argument));
        } else {
            arguments.files.emplace_back(argument);
        }
    }
    return arguments;
}

int Run(const Arguments& arguments) {
    std::unique_ptr<tescaro::tool::ServiceSession> session;
    try {
        session = std::make_unique<tescaro::tool::ServiceSession>(arguments.json);
    } catch (const std::exception& error) {
        std::cerr << "tescaro-recognize: the recognition service cannot be started: " << error.what() << '\n';
        return 2;
    }
    int status = 0;
    bool printedOne = false;
    for (const auto& file : arguments.files) {
        try {
            const std::string json = session->RecognizeFile(file);
            if (printedOne) std::cout << '\n';
            std::cout << json << '\n' << std::flush;
            printedOne = true;
        } catch (const std::exception& error) {
            std::cerr << "tescaro-recognize: " << file << ": " << error.what() << '\n';
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    try {
        arguments = Parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "tescaro-recognize: " << error.what() << "\n\n" << kUsage;
        return 2;
    }
    if (arguments.help) {
        std::cout << kUsage;
        return 0;
    }
    if (arguments.files.empty()) {
        std::cerr << "tescaro-recognize: no file given\n\n" << kUsage;
        return 2;
    }
    if (FAILED(CoInitialize())) {
        std::cerr << "tescaro-recognize: the COM apartment cannot be entered\n";
        return 2;
    }
    const int status = Run(arguments);
    CoUninitialize();
    return status;
}
