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

// Where a page's buffers come from. Each recognising thread has a malloc
// arena of its own; a block of the mmap threshold or more is instead mapped
// for itself and unmapped when freed, paid for again with a page fault and a
// zeroed page per 4 KB touched, and with many threads the mapping contends on
// the process's address space. A block under the threshold stays in its arena
// when freed and serves that thread's next page.
//
// The threshold is fixed (glibc would otherwise raise it to 32 MB as large
// blocks are freed, and each thread's arena would keep its largest page).
// Measured over 228 pages at 16 threads:
//   threshold  page faults  CPU time  peak    peak over 912 pages
//   256 KB     1,110,000    36.8 s    236 MB
//   2 MB         617,000    32.8 s    281 MB  284 MB
//   32 MB        105,000    26.0 s    404 MB  467 MB, still rising
// At 32 MB every thread ends up keeping the buffers of the largest page it
// met, and the peak passes 16 single pages on long batches; at 2 MB only the
// page itself and its largest copies are mapped afresh and the peak stays put.
// An arena's free top goes back to the system past twice the threshold
// (glibc's own ratio); a larger one let the peak rise over long batches.
constexpr int kMmapThresholdBytes = 2 * 1024 * 1024;
constexpr int kArenaTrimBytes = 2 * kMmapThresholdBytes;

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
    mallopt(M_TRIM_THRESHOLD, kArenaTrimBytes);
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
