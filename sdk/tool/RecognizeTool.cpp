// tescaro-recognize [OPTION]... FILE...
//
// Prints the JSON of each image file, in the order given, recognising on
// several threads over one service. A file that fails is named on stderr with
// the service's description and the others go on; the exit status is then 1.
// Usage errors and a service that cannot be started give 2. See UsageText.

#include "platform/com/Activation.h"
#include "sdk/tool/JsonLine.h"
#include "sdk/tool/OrderedBatch.h"
#include "sdk/tool/ProgressLine.h"
#include "sdk/tool/ServiceSession.h"
#include "sdk/tool/ToolArguments.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace tescaro::tool;

// glibc raises its mmap threshold each time a large block is freed, up to
// 32 MB, after which a page's image buffers come from the heap of the thread
// that decoded it and stay there when freed: with N threads, N heaps each keep
// their largest page. A fixed threshold (which turns the raising off) gives
// every buffer of this size or more back to the system when it is freed, so the
// peak is what the pages being recognised at the time need.
constexpr int kMmapThresholdBytes = 256 * 1024;

// The cores this process may run on (taskset, a container's CPU set), which
// can be fewer than the machine has; the machine's count if that is unknown.
int DefaultJobs() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

int Run(const ToolArguments& arguments) {
    std::unique_ptr<ServiceSession> session;
    try {
        session = std::make_unique<ServiceSession>(JsonChoice{arguments.form != OutputForm::Indented});
    } catch (const std::exception& error) {
        std::cerr << "tescaro-recognize: the recognition service cannot be started: " << error.what() << '\n';
        return 2;
    }
    int status = 0;
    bool printedOne = false;
    ProgressLine progress(stderr, isatty(STDERR_FILENO) == 1, arguments.files.size());
    const bool watched = isatty(STDOUT_FILENO) == 1;
    const auto deliver = [&](std::size_t index, FileOutcome&& outcome) {
        const std::string& file = arguments.files[index];
        // The progress line goes away while a line is written on the same terminal.
        if (outcome.failed || watched) progress.Clear();
        if (outcome.failed) {
            std::cerr << "tescaro-recognize: " << file << ": " << outcome.text << '\n' << std::flush;
            status = 1;
        }
        if (arguments.form == OutputForm::JsonLines) {
            std::cout << (outcome.failed ? ErrorLine(file, outcome.text) : ResultLine(file, outcome.text)) << '\n';
        } else if (!outcome.failed) {
            if (printedOne) std::cout << '\n';
            std::cout << outcome.text << '\n';
            printedOne = true;
        }
        // Line by line when someone watches; in blocks into a file or a pipe.
        if (watched) std::cout << std::flush;
        progress.Count(outcome.failed);
        if (!std::cout) throw std::runtime_error("the results could not be written to standard output");
    };
    try {
        RecognizeInOrder(*session, arguments.files, arguments.jobs > 0 ? arguments.jobs : DefaultJobs(), deliver);
    } catch (const std::exception& error) {
        progress.Clear();
        std::cerr << "tescaro-recognize: " << error.what() << '\n';
        return 1;
    }
    if (!(std::cout << std::flush)) {
        progress.Clear();
        std::cerr << "tescaro-recognize: the results could not be written to standard output\n";
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    ToolArguments arguments;
    try {
        arguments = ParseArguments(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "tescaro-recognize: " << error.what() << "\n\n" << UsageText();
        return 2;
    }
    if (arguments.help) {
        std::cout << UsageText();
        return 0;
    }
    if (arguments.version) {
        std::cout << "tescaro-recognize " TESCARO_VERSION "\n";
        return 0;
    }
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    const bool namesFromInput = std::find(arguments.files.begin(), arguments.files.end(), "-") != arguments.files.end();
    ExpandStandardInput(arguments.files, stdin);
    // An empty list on standard input is an empty batch (a find that matched
    // nothing), not a usage error.
    if (arguments.files.empty() && namesFromInput) return 0;
    if (arguments.files.empty()) {
        std::cerr << "tescaro-recognize: no file given\n\n" << UsageText();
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
